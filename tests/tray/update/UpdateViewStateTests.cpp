/*
 * Checks the pure parts of the update view: progress text and fractions, the text shown for each
 * failure type, the state transitions that keep or drop a ready package, and the turning of
 * release-note markdown into heading, bullet and paragraph blocks. Every case feeds values
 * straight in and compares the outputs, with no network, files or orchestrator involved.
 */
#include <gtest/gtest.h>

#include "tray/store/FileSystem.h"
#include "tray/update/UpdateErrors.h"
#include "tray/update/UpdateViewState.h"

using namespace Tovra::Tray;

TEST(UpdateProgress, SummarisesDownloadAndVerification) {
    // The percentages show halves rounding to the even value: 125/1000 is 12.5 and shows 12, while
    // 135/1000 is 13.5 and shows 14. A zero total leaves the percentage out, and a true third
    // field switches to the verification text.
    const struct { UpdateProgress Progress; const char* Text; } cases[] = {
        {{0, 0, false}, "正在连接下载服务器…"},
        {{512, 0, false}, "已下载 512 B"},
        {{1'048'576, 2'097'152, false}, "已下载 1.0 MB / 2.0 MB · 50%"},
        {{125, 1000, false}, "已下载 125 B / 1000 B · 12%"},
        {{135, 1000, false}, "已下载 135 B / 1000 B · 14%"},
        {{5, 0, true}, "正在核对大小与 SHA-256…"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        EXPECT_EQ(c.Progress.SummaryText(), c.Text);
    }
    // An unknown total gives no fraction instead of a division by zero.
    EXPECT_EQ((UpdateProgress{5, 0, false}).Fraction(), std::nullopt);
    // Bytes past the total clamp the fraction to 1.0.
    EXPECT_EQ((UpdateProgress{150, 100, false}).Fraction(), 1.0);
    // 1023 bytes stay in B, and 1048575 rounds to 1024 KB rather than moving to MB. MB starts at
    // exactly 1048576 with one decimal, and a negative count shows as 0 B.
    for (const auto& [bytes, text] : std::vector<std::pair<std::int64_t, std::string>>{
             {1023, "1023 B"}, {1024, "1 KB"}, {1'048'575, "1024 KB"}, {1'048'576, "1.0 MB"}, {-5, "0 B"}}) {
        EXPECT_EQ(UpdateProgress::FormatBytes(bytes), text);
    }
}

TEST(UpdateViewState, ExplainsEveryFailureKind) {
    // HTTP 429 gets its own rate-limit text while other statuses show their code. A message
    // holding only white space, a crypto error and any unknown exception all fall back to the
    // generic text.
    const struct { std::exception_ptr Error; const char* Text; } cases[] = {
        {std::make_exception_ptr(UpdateTimeoutError("x")), "请求或下载超时，请检查网络后重试。"},
        {std::make_exception_ptr(UpdateHttpError("x", std::nullopt, HttpErrorKind::NameResolution)), "无法解析更新服务器的地址。"},
        {std::make_exception_ptr(UpdateHttpError("x", std::nullopt, HttpErrorKind::SecureConnection)), "无法与更新服务器建立安全连接。"},
        {std::make_exception_ptr(UpdateHttpError("x", std::nullopt, HttpErrorKind::Other)), "无法连接更新服务器，或下载连接已经中断。"},
        {std::make_exception_ptr(UpdateHttpError("x", 429, HttpErrorKind::None)), "更新服务器暂时限流，请稍后再试。"},
        {std::make_exception_ptr(UpdateHttpError("x", 503, HttpErrorKind::None)), "更新服务器请求失败（HTTP 503）。"},
        {std::make_exception_ptr(UpdateConnectionError("x")), "无法连接更新服务器，或下载连接已经中断。"},
        {std::make_exception_ptr(UpdateJsonError("x")), "无法读取更新服务器返回的发行信息。"},
        {std::make_exception_ptr(UpdateInvalidDataError("SHA256SUMS.txt 缺少安装包校验值。")), "SHA256SUMS.txt 缺少安装包校验值。"},
        {std::make_exception_ptr(UpdateInvalidDataError(" ")), "检查或更新时发生未知错误。"},
        {std::make_exception_ptr(FileError(FileErrorKind::AccessDenied, "x")), "无法读写更新缓存，请检查磁盘空间后重试。"},
        {std::make_exception_ptr(UpdateProcessStartError("x")), "无法启动更新程序。"},
        {std::make_exception_ptr(UpdateCryptoError("x")), "检查或更新时发生未知错误。"},
        {std::make_exception_ptr(std::runtime_error("x")), "检查或更新时发生未知错误。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        EXPECT_EQ(UpdateViewState::ExplainError(c.Error), c.Text);
    }
}

TEST(UpdateViewState, TransitionsKeepOrDropTheReadyPackage) {
    AvailableUpdate update{.Version = {0, 2, 29}, .Notes = "- 修复"};
    // The notes come out parsed: "- 修复" becomes one bullet block with its marker stripped.
    const auto found = UpdateViewState::Found("v0.2.28", true, update, {});
    EXPECT_EQ(found.Notes(), (std::vector<UpdateNoteBlock>{{UpdateNoteKind::Bullet, "修复"}}));
    const VerifiedPackage package{.Path = "x", .Size = 1, .Sha256 = {}};
    // Reaching Ready goes through a verifying progress step, as a download does.
    const auto ready = found.WithProgress({1, 1, true}).WithReady(package);
    EXPECT_TRUE(ready.IsReady());
    // Going back to Available keeps the ready package when passed false and drops it when passed
    // true.
    EXPECT_EQ(ready.BackToAvailable(false).Ready, package);
    EXPECT_EQ(ready.BackToAvailable(true).Ready, std::nullopt);
    // From Checking there is no available update to go back to, so the phase falls to Idle.
    EXPECT_EQ(UpdateViewState::Checking("v", true).BackToAvailable(false).Phase, UpdatePhase::Idle);
    auto notInstalled = ready;
    notInstalled.IsInstalled = false;
    // A ready package counts as ready only while the program is installed.
    EXPECT_FALSE(notInstalled.IsReady());
    // Cancelling during verification clears the package whatever the flag is, while during
    // download the flag alone decides.
    EXPECT_TRUE(ready.WithProgress({1, 1, true}).ShouldClearReadyOnCancel(false));
    EXPECT_TRUE(ready.WithProgress({0, 1, false}).ShouldClearReadyOnCancel(true));
    EXPECT_FALSE(ready.WithProgress({0, 1, false}).ShouldClearReadyOnCancel(false));
    EXPECT_TRUE(ready.WithProgress({0, 1, false}).IsBusy());
}

TEST(ReleaseNotesFormatter, TurnsMarkdownIntoBlocks) {
    using K = UpdateNoteKind;
    // Lines break on both CRLF and a lone CR. Bold, link and code markup leave their text, and
    // "1." and "-word" with no space stay paragraphs. Rules, "* * *" and the empty "###" heading
    // are dropped, while an image loses its brackets but keeps "!".
    const auto blocks = ReleaseNotesFormatter::Parse(std::string_view(
        "## 新功能\r\n- **修复** 托盘图标 [详情](url)\r\u2022 列表项\n1. 第一项\n---\n* * *\n![截图](url)\n###\n-word\n`代码`"));
    EXPECT_EQ(blocks, (std::vector<UpdateNoteBlock>{{K::Heading, "新功能"},
                                                     {K::Bullet, "修复 托盘图标 详情"},
                                                     {K::Bullet, "列表项"},
                                                     {K::Paragraph, "1. 第一项"},
                                                     {K::Paragraph, "!截图"},
                                                     {K::Paragraph, "-word"},
                                                     {K::Paragraph, "代码"}}));
    // Notes with no content left, whether only rules and blank lines or absent altogether, become
    // this single placeholder paragraph.
    const std::vector<UpdateNoteBlock> none{{K::Paragraph, "此版本未附更新说明。"}};
    EXPECT_EQ(ReleaseNotesFormatter::Parse(std::string_view("---\n\n***\n")), none);
    EXPECT_EQ(ReleaseNotesFormatter::Parse(std::nullopt), none);
}
