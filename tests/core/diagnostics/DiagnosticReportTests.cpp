#include <gtest/gtest.h>

#include "core/diagnostics/DiagnosticLogMask.h"
#include "core/diagnostics/DiagnosticReport.h"
#include "core/diagnostics/ProgramVersion.h"
#include "tests/support/SimulatedDiagnosticMachine.h"

namespace Tovra::Core::Diagnostics {
namespace {

using namespace std::chrono_literals;
using DiagnosticReport::ReportOptions;
using Testing::SimulatedDiagnosticMachine;

bool Contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (auto end = text.find("\r\n"); end != std::string::npos; end = text.find("\r\n", start)) {
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

int CountPrefix(const std::string& text, std::string_view prefix) {
    int n = 0;
    for (const auto& line : Lines(text)) n += line.starts_with(prefix) ? 1 : 0;
    return n;
}

// Every secret planted in the machine (ids, paths, names, serials, settings, gate reasons, log lines)
// stays out of the report, while the report still says what was found and read.
TEST(DiagnosticReport, ASimulatedMachinesReportCarriesNoPlantedSecret) {
    SimulatedDiagnosticMachine machine;
    ReportOptions options{.Context = &machine.Context(), .Platform = {.OsVersion = "10.0.22631", .Architecture = "X64"}};
    auto report = DiagnosticReport::Generate(machine.Inventory(), machine.Transport(), {}, options);
    const std::vector<std::string> secrets = {SimulatedDiagnosticMachine::UserName,
                                              SimulatedDiagnosticMachine::ComputerName, "Alice 的 MX Master",
                                              "Wong's Cloud Alpha"};
    report += "\r\n# 托盘日志（最多 80 行）\r\n" + DiagnosticPrivacy::MaskLogTail(machine.LogTail(), secrets);

    for (const auto& secret : SimulatedDiagnosticMachine::Secrets()) EXPECT_FALSE(Contains(report, secret)) << secret;
    // Case does not help a secret through either.
    EXPECT_FALSE(Contains(report, "ALICE.WONG"));
    EXPECT_FALSE(Contains(report, "wong-study-pc"));
    EXPECT_FALSE(Contains(report, "\\Users"));
    EXPECT_FALSE(Contains(report, "@example"));

    // ... and it is still a report of this machine.
    EXPECT_TRUE(Contains(report, "Tovra版本 " + std::string(ProgramVersion) + "\r\n"));
    EXPECT_TRUE(Contains(report, "Windows 10.0.22631\r\nCPU 架构 X64\r\n"));
    EXPECT_EQ(CountPrefix(report, "HID|"), 4);
    EXPECT_TRUE(Contains(report, "USB|S1|R4|USB\\VID_054C&PID_0E53&REV_0100&MI_06,USB\\VID_054C&PID_0E53&MI_06\r\n"));
    EXPECT_TRUE(Contains(report, "枚举警告数量 2\r\n"));
    EXPECT_EQ(CountPrefix(report, "结果 "), 4) << report;
    EXPECT_TRUE(Contains(report, "罗技|H1|Mouse|"));
    EXPECT_TRUE(Contains(report, "电量 75%"));
    EXPECT_TRUE(Contains(report, "电量 64%"));
    EXPECT_GT(CountPrefix(report, "OP|"), 8);
    EXPECT_TRUE(Contains(report, "# 适配线索摘要"));
    EXPECT_TRUE(Contains(report, "适配线索|R1|046D:C548|厂商=Logitech|"));
    EXPECT_TRUE(Contains(report, "# 设备历史"));
    EXPECT_TRUE(Contains(report, "安全门拦截|258A:1007:FF02:0002:17:17:0|[已遮蔽]"));
    EXPECT_TRUE(Contains(report, "当前显示位置：通知区域（[已遮蔽]）"));
    EXPECT_TRUE(Contains(report, "电量低（15%）"));
    for (const auto& line : Lines(report)) EXPECT_EQ(line.find('\n'), std::string::npos);
}

TEST(DiagnosticReport, AnEmptyMachineListsEveryAdapterAsUnmatched) {
    auto transport = std::make_shared<Testing::SimulatedTransport>();
    const auto report = DiagnosticReport::Generate(DeviceInventory{}, transport, {}, ReportOptions{});
    const auto lines = Lines(report);
    ASSERT_GT(lines.size(), 9u);
    EXPECT_EQ(lines[0], "Tovra / Tovra Battery 诊断报告 v1");
    EXPECT_EQ(lines[5], "SONY-BAUD|115200");
    EXPECT_EQ(lines[8], "枚举警告数量 0");
    EXPECT_EQ(CountPrefix(report, "匹配 "), static_cast<int>(lines.size()) - 9);
    EXPECT_TRUE(Contains(report, "匹配 Logitech HID++ 无可查询接口\r\n"));
    // The newer adapters are named as the rest, not by their class names.
    for (const char* name : {"Finalmouse ULX", "MCHOSE 键盘", "MCHOSE 鼠标", "Endgame Gear / DAREU", "扩展品牌外设"})
        EXPECT_TRUE(Contains(report, "匹配 " + std::string(name) + " 无可查询接口\r\n")) << name;
    EXPECT_FALSE(Contains(report, "Adapter 无可查询接口"));
    EXPECT_FALSE(Contains(report, "# 适配线索摘要"));
}

// A Finalmouse vendor collection under an unlisted product id is still read by its shape, and the
// report says so; the listed receiver gets no such line.
TEST(DiagnosticReport, AnUnlistedFinalmouseReceiverIsACandidateByItsShape) {
    auto collection = [](std::uint16_t productId) {
        HidInterface hid;
        hid.Path = "hid#fm-" + std::to_string(productId);
        hid.ReceiverId = "fm-" + std::to_string(productId);
        hid.VendorId = 0x361D;
        hid.ProductId = productId;
        hid.UsagePage = 0xFF00;
        hid.Usage = 0x0001;
        hid.InputLength = 64;
        hid.OutputLength = 64;
        return hid;
    };
    DeviceInventory inventory;
    inventory.Hid = std::vector<HidInterface>{collection(0x0200), collection(0x0100)};
    const auto report = DiagnosticReport::Generate(inventory, std::make_shared<Testing::SimulatedTransport>(), {},
                                                   ReportOptions{});
    EXPECT_TRUE(Contains(report, "候选 H1 Finalmouse ULX ULX 通用适配 验证=仅按资料 描述符匹配\r\n")) << report;
    EXPECT_FALSE(Contains(report, "候选 H2 Finalmouse ULX ULX 通用适配")) << report;
}

// Two receivers that never take a request: each read is cut at its share of the time limit, the
// report keeps what was recorded before the cut and says so, and the reads of the other devices
// still appear.
TEST(DiagnosticReport, HungReceiversAreCutOffAndTheReportIsStillWritten) {
    SimulatedDiagnosticMachine machine;
    auto transport = machine.Transport();
    auto first = Testing::SimulatedHyperXHeadset::Collection("USB\\hung-1", Adapters::HyperXProtocolKind::CloudAlpha);
    auto second = Testing::SimulatedHyperXHeadset::Collection("USB\\hung-2", Adapters::HyperXProtocolKind::CloudAlpha);
    transport->AddHid(first).StallWrites(1000);
    transport->AddHid(second).StallWrites(1000);
    auto inventory = machine.Inventory();
    std::vector<HidInterface> hid(inventory.Hid.begin(), inventory.Hid.end());
    hid.push_back(first);
    hid.push_back(second);
    inventory.Hid = hid;
    inventory.Serial = {};  // the serial read waits out its port's read time-outs; not needed here

    ReportOptions options{.ReadTimeLimit = 3000ms};
    const auto report = DiagnosticReport::Generate(inventory, transport, {}, options);
    EXPECT_EQ(CountPrefix(report, "截断 "), 2) << report;
    for (const auto& line : Lines(report))
        if (line.starts_with("截断 ")) {
            EXPECT_TRUE(Contains(line, "读取超出诊断时限")) << line;
        }
    // The stalled write of each hung read is in the report, as a time-out.
    EXPECT_GE(CountPrefix(report, "OP|H5|HidOutput|"), 1);
    EXPECT_GE(CountPrefix(report, "OP|H6|HidOutput|"), 1);
    EXPECT_TRUE(Contains(report, "电量 75%"));
    EXPECT_TRUE(Contains(report, "# 进程指标") == false);  // no context given
}

TEST(DiagnosticReport, CancellationEndsTheGeneration) {
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(DiagnosticReport::Generate(DeviceInventory{}, std::make_shared<Testing::SimulatedTransport>(),
                                            stop.get_token(), ReportOptions{}),
                 OperationCanceledError);
}

TEST(DiagnosticLogMask, MasksPathsAddressesAndSecretsWordByWord) {
    const std::vector<std::string> secrets = {"bob", "BOB-PC"};
    const std::pair<const char*, const char*> cases[] = {
        {"读取失败 C:\\Users\\bob\\x.txt 拒绝访问", "读取失败 [已遮蔽] 拒绝访问"},
        {"User Bob on bob-pc", "User [已遮蔽] on [已遮蔽]"},
        {"mail bob@example.com", "mail [已遮蔽]"},
        {"https://example.com/a b", "[已遮蔽] b"},
        {"a\tb", "a b"},
        {"", ""},
        {"电量低（15%）", "电量低（15%）"},
    };
    for (const auto& [line, expected] : cases) EXPECT_EQ(DiagnosticPrivacy::MaskLogLine(line, secrets), expected);
    EXPECT_EQ(DiagnosticPrivacy::MaskLogTail("a bob\r\nc:\\x\nlast", secrets), "a [已遮蔽]\r\n[已遮蔽]\r\nlast");
}

// Identifiers planted in log lines as the program and Windows write them. Each line must come out
// exactly as expected: the identifier gone, the words around it kept.
TEST(DiagnosticLogMask, MasksEveryPlantedIdentifier) {
    const std::vector<std::string> secrets = {"Bob Smith", "BOB-DESKTOP"};
    const struct {
        const char* Name;
        const char* Line;
        const char* Expected;
    } cases[] = {
        // The user's name holds a blank: it goes before the path rule splits it into words.
        {"UserNameInPathEnd", "打开 C:\\Users\\Bob Smith 失败", "打开 [已遮蔽] 失败"},
        {"UserNameInPath", "读取 C:\\Users\\Bob Smith\\AppData\\Roaming\\Tovra\\config.json 拒绝访问",
         "读取 [已遮蔽] 拒绝访问"},
        {"UserNameAlone", "用户 bob smith 已登录", "用户 [已遮蔽] 已登录"},
        {"ComputerName", "计算机 bob-desktop 启动", "计算机 [已遮蔽] 启动"},
        {"MacWithColons", "蓝牙 A4:C1:38:5E:2F:10 断开", "蓝牙 [已遮蔽] 断开"},
        {"MacWithDashes", "蓝牙 a4-c1-38-5e-2f-10 断开", "蓝牙 [已遮蔽] 断开"},
        {"MacBare", "地址 A4C1385E2F10 已配对", "地址 [已遮蔽] 已配对"},
        {"MacInsideAWord", "BTHLE_Dev_a4c1385e2f10 已连接", "BTHLE_Dev_[已遮蔽] 已连接"},
        {"MacAfterEquals", "address=A4:C1:38:5E:2F:10,", "address=[已遮蔽],"},
        {"Serial", "序列号 2129LZ50M0L8 读取完成", "序列号 [已遮蔽] 读取完成"},
        {"SerialAfterColon", "SN:4A1B2C3D5E", "SN:[已遮蔽]"},
        {"UnitIdInLowerCase", "单元 4a1b2c3d 已读取", "单元 [已遮蔽] 已读取"},
        {"SerialNextToChinese", "序列号2129LZ50M0L8读取", "序列号[已遮蔽]读取"},
        {"DevicePathWithHashes",
         "打开 HID#VID_046D&PID_C539&MI_02#7&2a3b4c5d&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030} 失败",
         "打开 [已遮蔽] 失败"},
        {"FullWidthBackslash", "路径 C：＼Users＼x 无法写入", "路径 [已遮蔽] 无法写入"},
        {"FullWidthSlash", "路径 D:／games／x 无法写入", "路径 [已遮蔽] 无法写入"},
        {"DivisionSlash", "路径 D:∕games∕x", "路径 [已遮蔽]"},
        {"FractionSlash", "路径 D:⁄games⁄x", "路径 [已遮蔽]"},
        {"FullWidthAt", "邮件 bob＠example.com", "邮件 [已遮蔽]"},
        // What the log needs stays readable.
        {"Plain", "电量低（15%）", "电量低（15%）"},
        {"ModelAndVersion", "Logitech G502 X 已连接 Windows 10.0.22631", "Logitech G502 X 已连接 Windows 10.0.22631"},
        {"NativeCode", "HidD_SetOutputReport 0xC0110010 失败", "HidD_SetOutputReport 0xC0110010 失败"},
        {"Numbered", "设备 #2 超时", "设备 #2 超时"},
        {"ShortWordsWithDigits", "HIDPP20 USB3 Cloud3S 已识别", "HIDPP20 USB3 Cloud3S 已识别"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(DiagnosticPrivacy::MaskLogLine(c.Line, secrets), c.Expected);
    }
}

}  // namespace
}  // namespace Tovra::Core::Diagnostics
