/*
 * Builds the diagnostic report text in one pass over a device inventory. A Generation object holds
 * all per-run state. It writes the header, lists the relevant HID collections and the serial ports
 * while assigning aliases (H1, S1, R1), lets a fresh adapter registry detect devices, then reads
 * each detected device through a recording transport. Each read gets an equal share of the
 * remaining time. Bluetooth readings collected along the way are merged, and the adaptation
 * summary and context sections close the text. Aliases must exist before the reads, because every
 * later line names endpoints through them. GenerateWindows scans the machine first and charges the
 * scan's time to the read budget.
 */
#include "core/diagnostics/DiagnosticReport.h"

#include <algorithm>
#include <typeinfo>

#include "core/BluetoothBattery.h"
#include "core/DeviceCatalog.h"
#include "core/Enums.h"
#include "core/Errors.h"
#include "core/adapters/StopTimer.h"
#include "core/adapters/TypeName.h"
#include "core/adapters/asus/AsusHidAdapter.h"
#include "core/adapters/asus/AsusHidProtocol.h"
#include "core/adapters/asus/AsusOmniAdapter.h"
#include "core/adapters/corsair/CorsairAdapter.h"
#include "core/adapters/extended/ExtendedPeripheralsAdapter.h"
#include "core/adapters/finalmouse/FinalmouseAdapter.h"
#include "core/adapters/hyperx/HyperXHeadsetAdapter.h"
#include "core/adapters/logitech/LogitechHeadsetAdapter.h"
#include "core/adapters/logitech/LogitechHidppAdapter.h"
#include "core/adapters/mchose/MchoseKbAdapter.h"
#include "core/adapters/mchose/MchoseMouseAdapter.h"
#include "core/adapters/razer/RazerFeatureAdapter.h"
#include "core/adapters/razer/RazerHeadsetAdapter.h"
#include "core/adapters/receivers/DomesticMouseStatus.h"
#include "core/adapters/receivers/MouseReceiverAdapter.h"
#include "core/adapters/receivers/MouseReceiverCatalog.h"
#include "core/adapters/receivers/PassiveMouseAdapter.h"
#include "core/adapters/receivers/RapooVt9Adapter.h"
#include "core/adapters/sony/SonyInzoneAdapter.h"
#include "core/adapters/splitcompx/SplitCompxAdapter.h"
#include "core/adapters/steelseries/SteelSeriesAdapter.h"
#include "core/devices/WindowsDeviceDiscovery.h"
#include "core/devices/WindowsReceiverTransport.h"
#include "core/diagnostics/DiagnosticReportText.h"
#include "core/diagnostics/DiagnosticTransport.h"
#include "core/diagnostics/ProgramVersion.h"
#include "core/threading/StopLink.h"

namespace Tovra::Core::Diagnostics::DiagnosticReport {

namespace {

using namespace Detail;
using Adapters::DetectedDevice;
using Adapters::IDeviceAdapter;
using Adapters::MouseFamily;
using Clock = std::chrono::steady_clock;

// Matches the exact dynamic type through typeid, so subclasses of T do not count, and a null
// adapter yields false.
template <typename T>
bool Is(const IDeviceAdapter* adapter) {
    return adapter && typeid(*adapter) == typeid(T);
}

// Display name per exact adapter type; a type not listed falls back to its short type name, and a
// null adapter prints "-".
std::string AdapterName(const IDeviceAdapter* adapter) {
    if (Is<Adapters::FinalmouseAdapter>(adapter)) return "Finalmouse ULX";
    if (Is<Adapters::SonyInzoneAdapter>(adapter)) return "Sony INZONE H9";
    if (Is<Adapters::MouseReceiverAdapter>(adapter)) return "ATK / G-Wolves";
    if (Is<Adapters::LogitechHidppAdapter>(adapter)) return "Logitech HID++";
    if (Is<Adapters::LogitechHeadsetAdapter>(adapter)) return "Logitech 耳机";
    if (Is<Adapters::RazerFeatureAdapter>(adapter)) return "Razer 90B";
    if (Is<Adapters::RazerHeadsetAdapter>(adapter)) return "Razer 耳机";
    if (Is<Adapters::AsusHidAdapter>(adapter)) return "ASUS ROG 键盘 / 鼠 / 耳机";
    if (Is<Adapters::AsusOmniAdapter>(adapter)) return "ASUS ROG OMNI";
    if (Is<Adapters::MchoseKbAdapter>(adapter)) return "MCHOSE 键盘";
    if (Is<Adapters::MchoseMouseAdapter>(adapter)) return "MCHOSE 鼠标";
    if (Is<Adapters::PassiveMouseAdapter>(adapter)) return "国产鼠标被动上报";
    if (Is<Adapters::RapooVt9Adapter>(adapter)) return "雷柏 VT9 Pro";
    if (Is<Adapters::SteelSeriesAdapter>(adapter)) return "SteelSeries 赛睿";
    if (Is<Adapters::HyperXHeadsetAdapter>(adapter)) return "HyperX 无线耳机";
    if (Is<Adapters::CorsairAdapter>(adapter)) return "Corsair 海盗船";
    if (Is<Adapters::SplitCompxAdapter>(adapter)) return "Endgame Gear / DAREU";
    if (Is<Adapters::ExtendedPeripheralsAdapter>(adapter)) return "扩展品牌外设";
    return adapter ? Adapters::ShortTypeName(typeid(*adapter)) : "-";
}

// Families without a case, including any added later, share the default label.
std::string FamilyName(MouseFamily family) {
    switch (family) {
        case MouseFamily::CompxOut: return "Compx-OUT";
        case MouseFamily::CompxFeature: return "Compx-FEAT";
        case MouseFamily::BitMouse: return "BitMouse";
        case MouseFamily::XviOld: return "XVI-OLD";
        case MouseFamily::XviNew: return "XVI-NEW";
        default: return "待分流";
    }
}

std::string EvidenceName(Adapters::MouseEvidence evidence) {
    switch (evidence) {
        case Adapters::MouseEvidence::MultipleSources: return "多方开源实现一致";
        case Adapters::MouseEvidence::SingleSource: return "单一来源";
        default: return "未核实";
    }
}

// A collection is relevant when its usage page is vendor-defined (0xFF00 and above) or when any
// adapter recognizer accepts it. The last clause needs that vendor id, a headset product id and a
// feature report of at least 64 bytes.
bool IsRelevantHid(const HidInterface& hid) {
    if (hid.UsagePage && *hid.UsagePage >= 0xFF00) return true;
    if (Adapters::DomesticMouseStatus::Match(hid)) return true;
    if (Adapters::LogitechHidppAdapter::IsHeadset(hid)) return true;
    if (Adapters::RazerFeatureAdapter::IsFeatureCollection(hid)) return true;
    return hid.VendorId == 0x0B05 && Adapters::AsusHidProtocol::FindHeadset(hid.ProductId) && hid.FeatureLength &&
           *hid.FeatureLength >= 64;
}

// Truncates to whole milliseconds and clamps a negative duration to 0.
std::int64_t WholeMilliseconds(Clock::duration elapsed) {
    return std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

// One generation's state; nothing of it outlives Generate.
class Generation {
public:
    // The read deadline is fixed here, so ReadTimeLimit counts from construction. value_or
    // evaluates NewReportKey even when a key is given. The registry is built fresh for this
    // report, but it reuses the running program's passive adapter so that adapter's kept frames
    // show up.
    Generation(const DeviceInventory& inventory, std::shared_ptr<IReceiverTransport> transport, std::stop_token stop,
               const ReportOptions& options)
        : inventory_(inventory), transport_(std::move(transport)), stop_(std::move(stop)), options_(options),
          key_(options.Key.value_or(DiagnosticPrivacy::NewReportKey())),
          deadline_(Clock::now() + options.ReadTimeLimit),
          registry_(Adapters::AdapterRegistry::CreateDefault(
              options.SonyBaud, options.Context ? options.Context->Gates : nullptr, {}, std::nullopt,
              LivePassiveAdapter(options.LiveRegistry))) {}

    // The order matters: aliases from ListHid and ListSerial must exist before Detect and ReadAll,
    // and ReadAll fills bluetooth_ before MergeBluetooth. Run moves the report out, so it is meant
    // to be called once.
    std::string Run() {
        report_ = CreateHeader(options_.SonyBaud, options_.Platform);
        ListHid();
        ListSerial();
        Line(report_, "枚举警告数量 " + std::to_string(inventory_.Warnings.size()));
        detected_ = registry_.Detect(inventory_);
        ReadAll();
        MergeBluetooth();
        AppendAdaptationSummary(report_, {.Inventory = inventory_, .Relevant = relevant_, .Endpoints = endpoints_,
                                          .Receivers = receivers_, .Detected = detected_});
        AppendContextSections(report_, options_.Context);
        return std::move(report_);
    }

private:
    // Returns the first passive-mouse adapter of the live registry, or null when there is no live
    // registry or none of its adapters is one.
    static std::shared_ptr<Adapters::PassiveMouseAdapter> LivePassiveAdapter(const Adapters::AdapterRegistry* live) {
        if (!live) return nullptr;
        for (const auto& adapter : live->Adapters())
            if (auto passive = std::dynamic_pointer_cast<Adapters::PassiveMouseAdapter>(adapter)) return passive;
        return nullptr;
    }

    // Duplicates are dropped by full-record equality and inventory order is kept, so aliases run
    // H1, H2, … in listing order; the third distinct relevant collection becomes H3.
    void ListHid() {
        for (const auto& hid : inventory_.Hid)
            if (IsRelevantHid(hid) && std::find(relevant_.begin(), relevant_.end(), hid) == relevant_.end())
                relevant_.push_back(hid);
        for (std::size_t i = 0; i < relevant_.size(); ++i) {
            const auto& hid = relevant_[i];
            const auto alias = Numbered("H", i + 1);
            endpoints_.Add(hid, alias);
            auto label = DiagnosticPrivacy::Product(hid.Product, key_);
            // The receiver and BLE tags are added after masking, so they are shown in the open.
            if (Adapters::LogitechHidppAdapter::UsesReceiverName(hid)) label += " · HID++ Receiver";
            if (hid.VendorId == 0x046D && Adapters::LogitechHidppAdapter::IsBluetooth(hid)) label += " · HID++ BLE";
            Line(report_, "HID|" + alias + "|" + receivers_.Get(hid.ReceiverId) + "|" + X4(hid.VendorId) + "|" +
                              X4(hid.ProductId) + "|" + X4(hid.UsagePage) + "|" + X4(hid.Usage) + "|" +
                              Decimal(hid.InputLength) + "|" + Decimal(hid.OutputLength) + "|" +
                              Decimal(hid.FeatureLength) + "|" + X2(hid.InterfaceNumber) + "|" + label);
            ListCandidates(hid, alias);
        }
    }

    // A disabled catalog path gets one status line and nothing else. Otherwise every catalog
    // candidate row is listed, and then at most one extra row: a generic route, an unlisted vendor
    // collection of the adapter tested here, or the plain catalog entry.
    void ListCandidates(const HidInterface& hid, const std::string& alias) {
        if (const auto* disabled = DeviceCatalog::FindDisabledPath(hid.VendorId, hid.ProductId)) {
            Line(report_, "状态 " + alias + " " + disabled->Model + "（" + disabled->ProtocolFamily + "） 已识别，暂未启用：" +
                              disabled->Reason + "（出处：" + disabled->Source + "）");
            return;
        }
        const auto candidates = Adapters::MouseReceiverCatalog::Candidates(hid.VendorId, hid.ProductId);
        const auto* entry = DeviceCatalog::FindEntry(hid.VendorId, hid.ProductId);
        // Without a catalog entry, the tier shown is the docs-only one.
        const auto tier = DeviceCatalog::TierLabel(entry ? entry->Verification : VerificationTier::DocsOnly);
        for (const auto& row : candidates) {
            // A descriptor mismatch takes precedence; only a matching row is told apart as enabled
            // or registered only.
            const char* verdict = !row.Matches(hid) ? "描述符不匹配" : row.Enabled ? "描述符匹配" : "仅登记";
            Line(report_, "候选 " + alias + " " + row.Model + " " + FamilyName(row.Family) + " " +
                              EvidenceName(row.Evidence) + " 验证=" + std::string(tier) + " " + verdict);
        }
        // A generic route is looked up only when the catalog has no candidates.
        const auto generic = candidates.empty() ? Adapters::MouseReceiverCatalog::GenericRoute(hid) : std::nullopt;
        if (generic) {
            Line(report_, "候选 " + alias + " " + generic->Model + " " + FamilyName(generic->Family) +
                              " 通用适配 验证=仅按资料 描述符匹配");
        } else if (Adapters::FinalmouseAdapter::IsVendorCollection(hid) &&
                   !Adapters::FinalmouseAdapter::IsCatalogPid(hid.ProductId)) {
            // An unlisted receiver that speaks the UltralightX protocol is still read.
            Line(report_, "候选 " + alias + " Finalmouse ULX ULX 通用适配 验证=仅按资料 描述符匹配");
        } else if (candidates.empty() && entry) {
            Line(report_, "候选 " + alias + " " + entry->Model + " " + entry->ProtocolFamily + " 验证=" +
                              std::string(DeviceCatalog::TierLabel(entry->Verification)));
        }
    }

    // Ports are deduplicated by path ignoring case. The kept pointers point into
    // inventory_.Serial, which this class never modifies.
    void ListSerial() {
        std::vector<const UsbSerialPort*> ports;
        for (const auto& port : inventory_.Serial)
            if (std::none_of(ports.begin(), ports.end(),
                             [&](const UsbSerialPort* p) { return EqualsIgnoreCase(p->Path, port.Path); }))
                ports.push_back(&port);
        for (std::size_t j = 0; j < ports.size(); ++j) {
            const auto& port = *ports[j];
            const auto alias = Numbered("S", j + 1);
            endpoints_.Add(port, alias);
            std::vector<std::string> ids;
            for (const auto& id : port.HardwareIds) {
                // Hardware ids that UsbId cuts to nothing are dropped, and the rest are
                // deduplicated ignoring case before being comma-joined.
                auto cut = DiagnosticPrivacy::UsbId(id);
                if (cut && std::none_of(ids.begin(), ids.end(), [&](const auto& k) { return EqualsIgnoreCase(k, *cut); }))
                    ids.push_back(std::move(*cut));
            }
            std::string joined;
            for (const auto& id : ids) joined += (joined.empty() ? "" : ",") + id;
            Line(report_, "USB|" + alias + "|" + receivers_.Get(port.ReceiverId) + "|" + joined);
        }
    }

    // Counts only the detected devices whose endpoint got an alias, because ReadTarget skips the
    // others without reading. This count is the divisor of the time share.
    std::size_t CountReadable() const {
        std::size_t n = 0;
        for (const auto& d : detected_) n += endpoints_.Find(d.Target.Endpoint) ? 1 : 0;
        return n;
    }

    // Reads are grouped by the registry's adapter order, and an adapter with no detected device
    // still gets a line. readsLeft_ must be set before the first ReadShare.
    void ReadAll() {
        readsLeft_ = CountReadable();
        for (const auto& adapter : registry_.Adapters()) {
            const auto name = AdapterName(adapter.get());
            bool any = false;
            for (const auto& device : detected_) {
                if (device.Adapter != adapter) continue;
                any = true;
                ReadTarget(device, name);
            }
            if (!any) Line(report_, "匹配 " + name + " 无可查询接口");
        }
    }

    // The family label comes from an allowed receiver route first, then from the device kind for
    // the one adapter type tested here, and otherwise from the adapter name. A companion
    // collection yields the long/short pair line and ignores siblings. Siblings without an alias
    // are left out of the listen list.
    std::string MatchLine(const DetectedDevice& device, const std::string& name, const std::string& alias) const {
        const auto& target = device.Target;
        std::string family = name;
        const auto* hid = std::get_if<HidInterface>(&target.Endpoint);
        const auto route = hid ? Adapters::MouseReceiverAdapter::AllowedRoute(*hid) : std::nullopt;
        if (route) {
            family = FamilyName(route->Family);
        } else if (Is<Adapters::AsusHidAdapter>(device.Adapter.get())) {
            family = target.Device.Kind == DeviceKind::Headset    ? "ASUS ROG 耳机"
                     : target.Device.Kind == DeviceKind::Keyboard ? "ASUS ROG 键盘"
                                                                  : "ASUS ROG / TUF 鼠标";
        }
        const std::string generic = target.Device.Source == AdaptationSource::Generic ? "（通用适配）" : "";
        const auto tier = " 验证=" + std::string(DeviceCatalog::TierLabel(DeviceCatalog::GetVerification(target.Device)));
        const auto* companion = target.CompanionCollection ? endpoints_.Find(*target.CompanionCollection) : nullptr;
        if (companion) return "匹配 " + family + generic + " " + alias + "（长报告） " + *companion + "（短报告）" + tier;
        std::string listen;
        if (!target.SiblingCollections.empty()) {
            std::string list;
            for (const auto& sibling : target.SiblingCollections)
                if (const auto* a = endpoints_.Find(sibling)) list += (list.empty() ? "" : ",") + *a;
            if (!list.empty()) listen = " 旁路监听 " + list;
        }
        return "匹配 " + family + generic + " " + alias + listen + tier;
    }

    // A target whose endpoint has no alias is reported as skipped and is not read. It never
    // counted toward readsLeft_, so it is not decremented either.
    void ReadTarget(const DetectedDevice& device, const std::string& name) {
        const auto* alias = endpoints_.Find(device.Target.Endpoint);
        if (!alias) {
            Line(report_, "匹配 " + name + " 安全检查未通过，跳过查询");
            return;
        }
        Line(report_, MatchLine(device, name, *alias));
        // Frames the passive adapter already kept are printed before the read itself.
        if (auto passive = std::dynamic_pointer_cast<Adapters::PassiveMouseAdapter>(device.Adapter)) {
            for (const auto& frame : passive->RecentFrames(PathOf(device.Target.Endpoint)))
                Line(report_, "被动帧|" + *alias + "|" + (frame.Valid ? "电量上报" : "未识别") + "|" + frame.Hex);
        }
        // The recorder wraps the shared transport and records every transfer of this one read.
        auto recorder = std::make_shared<DiagnosticTransport>(transport_, device.Adapter);
        const auto share = ReadShare();
        const auto started = Clock::now();
        std::vector<BatteryReading> readings;
        bool cut = false;
        // With no time left the read is not attempted at all, but its empty recording and a cut
        // line are still written.
        if (share <= Clock::duration::zero()) {
            cut = true;
        } else {
            // The read's own stop: the caller's stop, or its share of the time running out.
            std::stop_source readStop;
            // link ties the caller's stop to readStop, and timer requests readStop once the share,
            // rounded up to whole milliseconds, runs out. Both live until the end of this block.
            const auto link = LinkStop(stop_, readStop);
            const auto timer = Adapters::StopAfter(readStop, std::chrono::ceil<std::chrono::milliseconds>(share));
            try {
                readings = registry_.ReadDevices(device, recorder, {}, readStop.get_token());
            } catch (const OperationCanceledError&) {
                // A caller's cancellation ends the whole generation; a cancellation caused only by
                // the timer marks this read as cut.
                if (stop_.stop_requested()) throw;
                cut = true;
            }
        }
        // Decremented whether or not the read ran, so the next share divides what is left by one
        // read fewer. For example, with 12 s left and 3 reads, the share is 4 s; if that read
        // takes 1 s, the next gets 11 s / 2 = 5.5 s.
        --readsLeft_;
        const auto ms = WholeMilliseconds(Clock::now() - started);
        auto recording = recorder->Finish();
        // Transfers are written even for a cut read, so the report keeps what was recorded before
        // the abort.
        WriteTransfers(report_, recording.Transfers, endpoints_);
        WriteCollectionSummary(report_, recording.Transfers, endpoints_);
        if (recording.Truncated) Line(report_, "截断 " + *alias + " 耗尽诊断记录上限");
        if (cut) {
            Line(report_, "截断 " + *alias + " 读取超出诊断时限（" + std::to_string(ms) +
                              " ms），已中止；以上为中止前记录的传输，无读取结果");
            return;
        }
        // Every reading of one read shares that read's elapsed milliseconds.
        for (const auto& reading : readings) WriteReading(device, *alias, ms, reading);
    }

    // What is left of the read time, shared equally among the reads still to come.
    Clock::duration ReadShare() const {
        // Once the deadline has passed, or no reads remain, the share is zero.
        const auto left = deadline_ - Clock::now();
        if (left <= Clock::duration::zero() || readsLeft_ == 0) return Clock::duration::zero();
        return left / static_cast<long>(readsLeft_);
    }

    // A missing percentage prints as "-". Only the two adapter types tested below get the
    // protocol-summary line. Their Bluetooth readings are also kept for MergeBluetooth.
    void WriteReading(const DetectedDevice& device, const std::string& alias, std::int64_t ms,
                      const BatteryReading& reading) {
        Line(report_, "结果 " + alias + " " + std::to_string(ms) + " ms " + std::string(ToString(reading.Device.Kind)) +
                          " 电量 " + (reading.Percentage ? std::to_string(*reading.Percentage) : std::string("-")) +
                          "% " + std::string(ToString(reading.Charging)) + " " + std::string(ToString(reading.Link)) +
                          " " + std::string(ToString(reading.Issue)));
        const bool logitech = Is<Adapters::LogitechHidppAdapter>(device.Adapter.get()) ||
                              Is<Adapters::LogitechHeadsetAdapter>(device.Adapter.get());
        if (!logitech) return;
        Line(report_, "罗技|" + alias + "|" + std::string(ToString(reading.Device.Kind)) + "|" +
                          reading.ProtocolSummary.value_or("未取得协议回复"));
        if (reading.Device.Connection == DeviceConnection::Bluetooth) bluetooth_.push_back(reading);
    }

    void MergeBluetooth() {
        // The inventory's Bluetooth nodes are copied into a vector for Merge, which takes them
        // together with the readings gathered during ReadAll and the current UTC time.
        const std::vector<BluetoothDevice> nodes(inventory_.Bluetooth.begin(), inventory_.Bluetooth.end());
        const auto now = DateTimeOffset::FromUtc(SystemClock::Instance().UtcNow());
        std::size_t n = 0;
        for (const auto& r : BluetoothBattery::Merge(bluetooth_, nodes, now)) {
            // Results are numbered B1, B2, … in merge order, and device names are masked with the
            // same key as the HID product strings.
            Line(report_, "蓝牙电量来源|" + Numbered("B", ++n) + "|" + std::string(ToString(r.Device.Kind)) + "|" +
                              DiagnosticPrivacy::Product(r.Device.Name, key_) + "|电量=" +
                              (r.Percentage ? std::to_string(*r.Percentage) : std::string("-")) + "%|" +
                              std::string(ToString(r.Link)) + "|" +
                              r.ProtocolSummary.value_or("蓝牙 HID++；未取得协议回复"));
        }
    }

    // Held by reference: the caller's inventory and options must outlive the Generation, which
    // Generate guarantees by using it as a temporary.
    const DeviceInventory& inventory_;
    std::shared_ptr<IReceiverTransport> transport_;
    std::stop_token stop_;
    const ReportOptions& options_;
    // One key per report, so the same product string masks the same way in every line.
    DiagnosticPrivacy::ReportKey key_;
    Clock::time_point deadline_;
    Adapters::AdapterRegistry registry_;
    std::string report_;
    std::vector<HidInterface> relevant_;
    // Filled by ListHid and ListSerial, then only looked up.
    EndpointAliases endpoints_;
    ReceiverAliases receivers_;
    std::vector<DetectedDevice> detected_;
    std::vector<BatteryReading> bluetooth_;
    // Reads still to come; set by ReadAll and decremented by ReadTarget.
    std::size_t readsLeft_ = 0;
};

}  // namespace

// Shared by Generate and by the scan-timeout path of GenerateWindows, so both reports start with
// the same lines.
std::string CreateHeader(int sonyBaud, const PlatformDescription& platform) {
    std::string header;
    Line(header, "Tovra / Tovra Battery 诊断报告 v1");
    Line(header, "提示：这份报告可以直接附到 GitHub issue；序列号、实例 ID、用户名、计算机名和路径已经脱敏，提交前可先完整检查。");
    Line(header, "Tovra版本 " + std::string(ProgramVersion));
    Line(header, "Windows " + platform.OsVersion);
    Line(header, "CPU 架构 " + platform.Architecture);
    Line(header, "SONY-BAUD|" + std::to_string(sonyBaud));
    Line(header, "HID 列为接口｜接收器｜VID｜PID｜使用页｜用法｜输入｜输出｜特征｜接口号｜产品字符串。");
    Line(header, "USB 列为接口｜接收器｜硬件 ID。OP 列格式见 PRIVACY.md。");
    return header;
}

std::string Generate(const DeviceInventory& inventory, std::shared_ptr<IReceiverTransport> transport,
                     std::stop_token stop, const ReportOptions& options) {
    // Checked before the Generation and its registry are built, so a stop that has already been
    // requested costs nothing.
    ThrowIfStopRequested(stop);
    return Generation(inventory, std::move(transport), std::move(stop), options).Run();
}

// A scan timeout yields a short report without reads; any other scan exception propagates.
std::string GenerateWindows(std::shared_ptr<Native> native, std::stop_token stop, const ReportOptions& options) {
    const auto started = Clock::now();
    DeviceInventory inventory;
    try {
        inventory = WindowsDeviceDiscovery(native).Scan(stop, {}, true, true, true);
    } catch (const DeadlineExceededError&) {
        auto report = CreateHeader(options.SonyBaud, options.Platform);
        Line(report, "枚举错误 Timeout");
        AppendContextSections(report, options.Context);
        return report;
    }
    // The read time counts from the start of the scan: a slow scan leaves the reads less.
    auto reads = options;
    // The scan's time is subtracted from the read budget. With the default 24 s and a 3 s scan,
    // the reads get 21 s. A scan longer than the limit makes the value negative, which puts the
    // deadline in the past, so every read is cut.
    reads.ReadTimeLimit -= std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
    return Generate(inventory, std::make_shared<WindowsReceiverTransport>(std::move(native)), std::move(stop), reads);
}

}  // namespace Tovra::Core::Diagnostics::DiagnosticReport
