#include <winsock2.h>
#include <windows.h>
#include <wincrypt.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "tests/tray/update/UpdateTestSupport.h"
#include "tray/update/UpdateErrors.h"
#include "tray/update/UpdateViewState.h"
#include "tray/windows/WinHttpClient.h"

using namespace Tovra::Tray;
using namespace std::chrono_literals;
using Tovra::Tray::Testing::FailureText;

namespace {

// A plain TCP listener on 127.0.0.1 that answers one connection in a set way: with an HTTP
// answer where TLS is expected, or with silence until the test ends. Owned and joined by the test.
class LocalServer {
public:
    enum class Behaviour { PlainHttp, Silent };

    explicit LocalServer(Behaviour behaviour) : behaviour_(behaviour) {
        WSADATA data{};
        WSAStartup(MAKEWORD(2, 2), &data);
        listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(listener_, 1);
        int length = sizeof address;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    ~LocalServer() {
        stopping_ = true;
        // Closing the listener does not wake a blocked accept under Wine: connect once instead.
        if (!accepted_) {
            SOCKET wake = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(static_cast<u_short>(port_));
            connect(wake, reinterpret_cast<sockaddr*>(&address), sizeof address);
            closesocket(wake);
        }
        thread_.join();
        closesocket(listener_);
        if (client_ != INVALID_SOCKET) closesocket(client_);
        WSACleanup();
    }
    std::string Url(const std::string& path = "/latest.json") const {
        return "https://127.0.0.1:" + std::to_string(port_) + path;
    }
    bool Accepted() const { return accepted_; }

private:
    void Serve() {
        client_ = accept(listener_, nullptr, nullptr);
        if (client_ == INVALID_SOCKET) return;
        accepted_ = true;
        char hello[512];
        recv(client_, hello, sizeof hello, 0);
        if (behaviour_ == Behaviour::PlainHttp) {
            static constexpr char answer[] = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}";
            send(client_, answer, sizeof answer - 1, 0);
            shutdown(client_, SD_SEND);
        }
        while (!stopping_) std::this_thread::sleep_for(10ms);
    }

    Behaviour behaviour_;
    SOCKET listener_ = INVALID_SOCKET;
    SOCKET client_ = INVALID_SOCKET;
    int port_ = 0;
    std::atomic<bool> accepted_{false};
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace

TEST(WinHttpClient, RequestsOnlyHttpsWithoutUserInformation) {
    Windows::WinHttpClient client;
    for (const char* url : {"http://127.0.0.1/latest.json", "https://user:pw@127.0.0.1/latest.json", "ftp://x/y", "not a url"}) {
        SCOPED_TRACE(url);
        EXPECT_THROW((void)client.Get(url, {}), UpdateAddressError);
    }
    std::stop_source stopped;
    stopped.request_stop();
    EXPECT_THROW((void)client.Get("https://127.0.0.1/latest.json", stopped.get_token()), UpdateCancelled);
}

TEST(WinHttpClient, AServerThatSpeaksNoTlsIsASecureConnectionFailure) {
    LocalServer server(LocalServer::Behaviour::PlainHttp);
    Windows::WinHttpClient client;
    EXPECT_EQ(FailureText([&] { (void)client.Get(server.Url(), {}); }), "无法与更新服务器建立安全连接。");
}

TEST(WinHttpClient, ARefusedConnectionIsAConnectionFailure) {
    int port = 0;
    {
        LocalServer probe(LocalServer::Behaviour::Silent);  // a port that was free a moment ago
        port = std::stoi(probe.Url().substr(std::string("https://127.0.0.1:").size()));
    }
    Windows::WinHttpClient client;
    EXPECT_EQ(FailureText([&] { (void)client.Get("https://127.0.0.1:" + std::to_string(port) + "/", {}); }),
              "无法连接更新服务器，或下载连接已经中断。");
}

TEST(WinHttpClient, AStopEndsARequestTheServerNeverAnswers) {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    if (ntdll && GetProcAddress(ntdll, "wine_get_version")) {
        // Wine 8 does not end a blocking send when its handle is closed; there only the 30 s
        // transfer backstop ends it.
        GTEST_SKIP() << "closing a WinHTTP handle does not cancel a blocking send under Wine";
    }
    LocalServer server(LocalServer::Behaviour::Silent);
    Windows::WinHttpClient client;
    std::stop_source stop;
    std::thread canceller([&] {
        while (!server.Accepted()) std::this_thread::sleep_for(5ms);
        stop.request_stop();
    });
    EXPECT_EQ(FailureText([&] { (void)client.Get(server.Url(), stop.get_token()); }), "(cancelled)");
    canceller.join();
}

// Against a real TLS server on 127.0.0.1 whose self-signed certificate the test trusts for the
// current user. TOVRA_TLS_TEST_DIR names the folder where tests/tray/windows/tls-test-server put
// the server's port and certificate (the Wine run's CTest fixture); skipped without them.
TEST(WinHttpClient, TalksToATrustedLocalServerWithoutRedirectsOrCookies) {
    wchar_t folder[MAX_PATH] = {};
    if (!GetEnvironmentVariableW(L"TOVRA_TLS_TEST_DIR", folder, MAX_PATH)) GTEST_SKIP() << "no local TLS server";
    std::ifstream portFile(std::filesystem::path(folder) / "port");
    int port = 0;
    if (!(portFile >> port)) GTEST_SKIP() << "no local TLS server (python3 or openssl missing)";
    std::ifstream in(std::filesystem::path(folder) / "cert.der", std::ios::binary);
    const std::string der((std::istreambuf_iterator<char>(in)), {});
    ASSERT_FALSE(der.empty());
    ASSERT_TRUE(CertAddEncodedCertificateToSystemStoreW(L"Root", reinterpret_cast<const BYTE*>(der.data()),
                                                         static_cast<DWORD>(der.size())));
    const std::string base = "https://127.0.0.1:" + std::to_string(port);
    Windows::WinHttpClient client;
    const auto read = [&](const std::string& path) {
        auto response = client.Get(base + path, {});
        std::string body(4096, '\0');
        body.resize(response->Read(std::span(reinterpret_cast<std::uint8_t*>(body.data()), body.size()), {}));
        return std::pair{response->Status(), body};
    };
    const auto [status, body] = read("/latest.json");
    EXPECT_EQ(status, 200);
    EXPECT_NE(body.find("\"ua\": \"Tovra-Battery\""), std::string::npos) << body;
    // A redirect is handed back, not followed.
    auto redirect = client.Get(base + "/redirect", {});
    EXPECT_EQ(redirect->Status(), 302);
    EXPECT_EQ(redirect->Location(), "/latest.json");
    // A cookie the server sets is not sent back.
    (void)read("/cookie");
    EXPECT_NE(read("/latest.json").second.find("\"cookie\": null"), std::string::npos);
    // The host-name check stays on: the same server reached as "localhost" (not a name in its
    // certificate) is refused as an insecure connection.
    EXPECT_EQ(FailureText([&] { (void)client.Get("https://localhost:" + std::to_string(port) + "/", {}); }),
              "无法与更新服务器建立安全连接。");
}
