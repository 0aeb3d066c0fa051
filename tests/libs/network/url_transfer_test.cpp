// DownloadFile and UploadFile against HTTP and FTP servers that the test
// runs on 127.0.0.1 (its own, Python's and nginx).
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <tuple>

#include "core/io/base64.h"
#include "core/io/error_codes.h"
#include "libs/network/url_transfer.h"
#include "network_fixture.h"
#include "support/oracles.h"
#include "support/temp_dir.h"

using namespace testcalls;
using namespace nettest;

namespace {

// Serves canned responses, one per connection, and keeps each request.
struct HttpPeer {
    std::vector<std::string> responses;
    std::vector<std::string> requests;
    std::unique_ptr<LoopbackServer> server;

    explicit HttpPeer(std::vector<std::string> canned) : responses(std::move(canned))
    {
        requests.resize(responses.size());
        size_t next = 0;
        server = std::make_unique<LoopbackServer>(
            [this, next](int fd) mutable {
                std::string request = ReadUntil(fd, "\r\n\r\n");
                size_t at = request.find("Content-Length: ");
                if (at != std::string::npos) {
                    size_t length = std::stoul(request.substr(at + 16));
                    size_t head = request.find("\r\n\r\n") + 4;
                    while (request.size() < head + length) {
                        std::string more = ReadUntil(fd, "", 1);
                        if (more.empty())
                            break;
                        request += more;
                    }
                }
                requests[next] = request;
                WriteAll(fd, responses[next]);
                next++;
            },
            static_cast<int>(responses.size()));
    }
    uint16_t port() const { return server->port(); }
    void Join() { server.reset(); }
    std::string Url(const std::string& path = "/") const
    {
        return "http://127.0.0.1:" + std::to_string(server->port()) + path;
    }
};

class TransferTest : public NetworkTest {
protected:
    uint32_t Download(const std::string& url, const Fields& fields, std::vector<Value>* r,
                      VmNativeFunction callback = nullptr)
    {
        return CallWithFields("downloadfile", url, fields, r, callback);
    }

    using FormItem = std::vector<std::pair<const char*, std::string>>;

    // Calls UploadFile with a "formdata" table of these items; the results
    // stay on the stack.
    uint32_t UploadForm(const std::string& url, const std::vector<FormItem>& items)
    {
        VmSetTop(vm, 0);
        VmPushString(vm, "uploadfile");
        VmGetTable(vm, VM_GLOBALSINDEX);
        VmPushCString(vm, url.c_str());
        VmNewTable(vm);
        VmPushCString(vm, "formdata");
        VmNewTable(vm);
        for (size_t i = 0; i < items.size(); i++) {
            VmNewTable(vm);
            for (const auto& [k, v] : items[i]) {
                VmPushCString(vm, k);
                VmPushLString(vm, v.data(), v.size());
                VmSetTable(vm, -3);
            }
            VmRawSetI(vm, -2, static_cast<int>(i));
        }
        VmSetTable(vm, -3);
        return VmPCall(vm, 2, VM_MULTRET, 0);
    }
};

// What goes out on the wire through a proxy (the whole target, and its
// host with the port) and for a post (its body); the plain request is
// Python's to parse below.
TEST_F(TransferTest, ProxiedAndPostedRequestsCarryTheirLineHostAndBody)
{
    HttpPeer peer({"HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nvia",
                   "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"});
    std::vector<Value> r;
    ASSERT_EQ(Download("http://target.invalid:8080/page", {{{"proxy", peer.Url("")}}}, &r), 0u) << ErrorText();
    EXPECT_EQ(Str(r[0]), "via");
    ASSERT_EQ(Download(peer.Url("/form"), {{{"post", std::string("a=1&b=2")}, {"customheaders", std::string("X-One: 1\r\n")}}},
                       &r),
              0u);
    peer.Join();
    const std::string& proxied = peer.requests[0];
    EXPECT_EQ(proxied.substr(0, proxied.find("\r\n")), "GET http://target.invalid:8080/page HTTP/1.1");
    EXPECT_NE(proxied.find("\r\nHost: target.invalid:8080\r\n"), std::string::npos) << proxied;
    const std::string& post = peer.requests[1];
    EXPECT_EQ(post.substr(0, post.find("\r\n") + 12), "POST /form HTTP/1.1\r\nX-One: 1\r\n");
    EXPECT_NE(post.find("Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 7\r\n\r\na=1&b=2"),
              std::string::npos)
        << post;
}

TEST_F(TransferTest, CredentialsInTheUrlBecomeBasicAuthorisation)
{
    // Percent escapes are the URL's, not the name's or the password's: an
    // escaped colon stays in the password (nginx checks plain and escaped
    // passwords).
    HttpPeer peer({"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"});
    std::vector<Value> r;
    std::string url = "http://an%20n:p%40ss%3aw@127.0.0.1:" + std::to_string(peer.port()) + "/a/b";
    ASSERT_EQ(Download(url, {{{"encoded", 1.0}}}, &r), 0u) << ErrorText();
    peer.Join();
    const std::string& q = peer.requests[0];
    EXPECT_EQ(q.substr(0, 20), "GET /a/b HTTP/1.1\r\nT");
    EXPECT_NE(q.find("Authorization: Basic " + EncodeBase64String("an n:p@ss:w", 11) + "\r\n"), std::string::npos) << q;
    // A decoded line break would end the FTP command it is sent in.
    EXPECT_EQ(Download("ftp://ann:x%0d%0aDELE%20f@127.0.0.1/f", {{{"encoded", 1.0}}}, &r), ERR_BADURL);
}

TEST_F(TransferTest, MalformedUrlsAreRefusedBeforeAnyConnection)
{
    const std::tuple<const char*, Fields, uint32_t> cases[] = {
        {"http://ann@127.0.0.1/", {}, ERR_BADURL},       {"http://ann:@127.0.0.1/", {}, ERR_BADURL},
        {"http://:pw@127.0.0.1/", {}, ERR_BADURL},       {"http://127.0.0.1:x/", {}, ERR_BADURL},
        {"gopher://127.0.0.1/", {}, ERR_UNKPROTOCOL},    {"/relative", {}, ERR_UNKPROTOCOL},
        {"ftp://127.0.0.1/f;type=x", {}, ERR_BADURL},    {"http://127.0.0.1:99999/", {}, ERR_BADURL},
        {"http://127.0.0.1/", {{{"post", std::string("")}}}, ERR_WRONGUSAGE},
        {"http://127.0.0.1/", {{{"transfermode", 98.0}}}, ERR_WRONGUSAGE},
        {"ftp://127.0.0.1/", {{{"proxy", std::string("http://127.0.0.1:1")}}}, ERR_WRONGUSAGE},
        {"http://127.0.0.1/", {{{"proxy", std::string("socks://x")}}}, ERR_WRONGUSAGE},
        {"http://127.0.0.1/%zz", {{{"encoded", 1.0}}}, ERR_WRONGUSAGE},
    };
    for (const auto& [url, fields, code] : cases) {
        std::vector<Value> r;
        EXPECT_EQ(Download(url, fields, &r), code) << url;
    }
}

TEST_F(TransferTest, UrlEncodingAndNormalisation)
{
    const std::pair<std::string, std::string> encodings[] = {
        {"a b", "a%20b"},      {"100%", "100%25"},       {"x+y$z,w", "x%2by%24z%2cw"},
        {"~{|}", "%7e%7b%7c%7d"}, {"http://h:80/p?q=1&r", "http://h:80/p?q=1&r"},
        {std::string("\x80\x01", 2), "%80%01"},
    };
    for (const auto& [plain, encoded] : encodings)
        EXPECT_EQ(UrlEncodeString(plain.data(), plain.size()), encoded) << plain;
    const std::pair<const char*, const char*> normalised[] = {
        {"%41bc", "Abc"}, {"a%20b", "a%20b"}, {"%2b", "%2b"}, {"%4", "%4"}, {"%4g", "%4g"},
    };
    for (auto [in, out] : normalised) {
        std::string result;
        ASSERT_TRUE(NormaliseUrlEscapes(in, &result)) << in;
        EXPECT_EQ(result, out) << in;
    }
    std::string result;
    EXPECT_FALSE(NormaliseUrlEscapes("a%", &result));
}

TEST_F(TransferTest, BodiesArriveChunkedSizedOrUntilClose)
{
    // Bodies without a length that outgrow their first block several times.
    std::vector<uint8_t> pattern = PatternBytes(3 * 1024 * 1024 + 1);
    std::string big(pattern.begin(), pattern.end());
    // The same body in chunks of many sizes, from one byte to more than a
    // receive round, so that the block is regrown across chunk ends.
    std::string chunkedBig = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    const size_t sizes[] = {1, 4095, 65536, 7, 1300000, 16384, 2, 8193};
    for (size_t at = 0, n = 0, k = 0; at < big.size(); at += n, k++) {
        n = std::min(sizes[k % std::size(sizes)], big.size() - at);
        char line[32];
        std::snprintf(line, sizeof line, "%zx\r\n", n);
        chunkedBig += line + big.substr(at, n) + "\r\n";
    }
    chunkedBig += "0\r\n\r\n";
    const std::pair<std::string, std::string> cases[] = {
        {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\nignored", ""}, {"HTTP/1.0 200 OK\r\n\r\n" + big, big},
        {chunkedBig, big},
        {"HTTP/1.1 200 OK\r\ntransfer-encoding: chunked\r\n\r\n3;ext=1\r\nabc\r\n2\r\nde\r\n0\r\n\r\n", "abcde"},
        {"HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\ngone", "gone"},
        {"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nx", "x"},
    };
    for (const auto& [response, body] : cases) {
        HttpPeer peer({response});
        std::vector<Value> r;
        ASSERT_EQ(Download(peer.Url(), {}, &r), 0u) << response.substr(0, 60) << ErrorText();
        peer.Join();
        EXPECT_TRUE(Str(r[0]) == body) << response.substr(0, 60);
        EXPECT_EQ(Num(r[1]), double(body.size()));
    }
}

TEST_F(TransferTest, FailingStatusesAndBrokenResponses)
{
    // The response, the options, the code and the number the error names.
    const std::tuple<std::string, Fields, uint32_t, int32_t> cases[] = {
        {"HTTP/1.1 204 No Content\r\n\r\n", {}, ERR_HTTPERROR, 204},
        {"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n", {{{"fail404", 1.0}}}, ERR_FILENOTFOUND, -1},
        {"HTTP/1.1 200 OK\r\n\r\n", {}, ERR_RECVCLOSED, -1},
        {"HTTP/1.1 200 OK\r\nContent-Length: x\r\n\r\n", {}, ERR_RECVCLOSED, -1},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n\r\n", {}, ERR_HTTPTE, -1},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", {}, ERR_HTTPERROR, 3000},
        {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nshort", {}, ERR_RECVCLOSED, -1},
        {"ICY 200 OK\r\n\r\n", {}, ERR_HTTPERROR, 1001}, {"HTTP/x 200 OK\r\n\r\n", {}, ERR_HTTPERROR, 1002},
        {"HTTP/1.1  200 OK\r\n\r\n", {}, ERR_HTTPERROR, 1003},
        {"HTTP/1.1 302 Found\r\nLocation: /elsewhere\r\n\r\n", {}, ERR_UNKPROTOCOL, -1},
        {"HTTP/1.1 200 OK\r\nContent-Length: 99999999999\r\n\r\n", {}, ERR_MEM, -1},
        // Lengths the peer announces but never sends cost no memory up front.
        {"HTTP/1.1 200 OK\r\nContent-Length: 4000000000\r\n\r\nabc", {}, ERR_RECVCLOSED, -1},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nfffffff0\r\nabc", {}, ERR_RECVCLOSED, -1},
        // A header line longer than its block.
        {"HTTP/1.1 200 OK\r\nX-Big: " + std::string(40000, 'h') + "\r\n\r\n", {}, ERR_MEM, -1},
    };
    for (const auto& [response, fields, code, number] : cases) {
        HttpPeer peer({response});
        std::vector<Value> r;
        errorArgNumber = -1;
        EXPECT_EQ(Download(peer.Url("/missing"), fields, &r), code) << response.substr(0, 60);
        peer.Join();
        EXPECT_TRUE(number < 0 || errorArgNumber == number) << response.substr(0, 60) << errorArgNumber;
        EXPECT_EQ(CountObjectsOfType(OBJ_CLIENT), 0u);
    }
    // With "silentfail" the message is the result instead.
    HttpPeer peer({"HTTP/1.1 204 No Content\r\n\r\n"});
    std::vector<Value> r;
    ASSERT_EQ(Download(peer.Url(), {{{"silentfail", 1.0}}}, &r), 0u);
    peer.Join();
    EXPECT_EQ(r, (std::vector<Value>{std::string("HTTP error 204 occurred!"), -1.0}));
}

TEST_F(TransferTest, RedirectsAreFollowedUpToFiveTimes)
{
    HttpPeer target({"HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\narrive"});
    std::string hop = "HTTP/1.1 302 Found\r\nLocation: " + target.Url("/final") + "\r\nContent-Length: 0\r\n\r\n";
    HttpPeer first({hop});
    std::vector<Value> r;
    ASSERT_EQ(Download(first.Url(), {}, &r), 0u) << ErrorText();
    first.Join();
    target.Join();
    EXPECT_EQ(Str(r[0]), "arrive");
    EXPECT_EQ(target.requests[0].substr(0, 10), "GET /final");

    // A server that always redirects to itself: the sixth answer is the body.
    HttpPeer looping(std::vector<std::string>(6));
    std::string again = "HTTP/1.1 301 Moved\r\nLocation: " + looping.Url("/again") + "\r\nContent-Length: 4\r\n\r\nbody";
    for (auto& response : looping.responses)
        response = again;
    ASSERT_EQ(Download(looping.Url(), {}, &r), 0u) << ErrorText();
    looping.Join();
    EXPECT_EQ(Str(r[0]), "body");

    HttpPeer once({again});
    ASSERT_EQ(Download(once.Url(), {{{"redirect", 0.0}}}, &r), 0u);
    once.Join();
    EXPECT_EQ(Str(r[0]), "body");
}

// Custom header lines reach the server as the headers they say, each ended
// properly; text that would end the header block early or slip in lines of
// its own is refused before anything is sent.
TEST_F(TransferTest, CustomHeadersAreWholeHeaderLinesOrRefused)
{
    QM_SKIP_WITHOUT(HaveProgram("/usr/bin/python3")) << "python3 is not installed";
    // Python's HTTP server answers each of three requests with its request
    // line and the header lines as it parsed them, one a line.
    TempDir work;
    const std::string text =
        "import http.server\n"
        "class H(http.server.BaseHTTPRequestHandler):\n"
        "    def do_GET(self):\n"
        "        lines = [self.requestline] + ['%s: %s' % kv for kv in self.headers.items()]\n"
        "        body = ('\\n'.join(lines) + '\\n').encode('latin-1')\n"
        "        self.send_response(200)\n"
        "        self.send_header('Content-Length', str(len(body)))\n"
        "        self.end_headers()\n"
        "        self.wfile.write(body)\n"
        "    def log_message(self, *args):\n"
        "        pass\n"
        "server = http.server.HTTPServer(('127.0.0.1', 0), H)\n"
        "server.timeout = 10\n"
        "print(server.server_address[1], flush=True)\n"
        "for _ in range(3):\n"
        "    server.handle_request()\n";
    WriteFileBytes(work / "echo.py", std::vector<uint8_t>(text.begin(), text.end()));
    std::unique_ptr<FILE, int (*)(FILE*)> server(popen(("/usr/bin/python3 " + work / "echo.py").c_str(), "r"), pclose);
    char port[32] = "";
    ASSERT_TRUE(server && std::fgets(port, sizeof port, server.get())) << "the Python server did not start";
    const std::string url = "http://127.0.0.1:" + std::to_string(std::atoi(port));
    auto headersOf = [&](const std::string& path, const std::string& custom) {
        std::vector<Value> r;
        EXPECT_EQ(Download(url + path, {{{"customheaders", custom}}}, &r), 0u) << ErrorText();
        return r.empty() ? std::string() : Str(r[0]);
    };

    // Without its CR LF the last line would swallow the next header.
    std::string seen = headersOf("/1", "X-One: 1");
    EXPECT_EQ(seen.substr(0, seen.find('\n')), "GET /1 HTTP/1.1");
    // Host goes without its port.
    EXPECT_NE(seen.find("\nHost: 127.0.0.1\nUser-Agent: Quillmere 6.1\n"), std::string::npos) << seen;
    EXPECT_NE(seen.find("\nX-One: 1\n"), std::string::npos) << seen;
    EXPECT_NE(seen.find("\nTE: trailers\n"), std::string::npos) << seen;
    seen = headersOf("/2", "X-A: 1\r\nX-B: two words\r\n");
    EXPECT_NE(seen.find("\nX-A: 1\nX-B: two words\nTE: trailers\n"), std::string::npos) << seen;

    const std::string refused[] = {
        "X-A: 1\r\n\r\nGET /smuggled HTTP/1.1",
        "X-A: 1\nX-Evil: 2",
        "X-A: 1\rX-Evil: 2",
        "X-A: 1\r\n X-Folded: 2\r\n",
        std::string("X-A: a\0b", 8),
        "no colon here",
        ": no name",
        "X A: 1",
        "\r\n",
    };
    for (const std::string& custom : refused) {
        std::vector<Value> r;
        EXPECT_EQ(Download(url + "/refused", {{{"customheaders", custom}}}, &r), ERR_WRONGUSAGE) << custom;
    }
    // The server's next request is the next one made: nothing got through.
    seen = headersOf("/3", "");
    EXPECT_EQ(seen.substr(0, seen.find('\n')), "GET /3 HTTP/1.1");
    EXPECT_EQ(CountObjectsOfType(OBJ_CLIENT), 0u);
}

TEST_F(TransferTest, MultipartUploadAnnouncesExactlyTheBytesItSends)
{
    TempDir dir;
    std::string path = dir / "upload.bin";
    std::string fileBytes(20000, 'f');
    WriteFileBytes(path, std::vector<uint8_t>(fileBytes.begin(), fileBytes.end()));

    HttpPeer peer({"HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\ndone"});
    ASSERT_EQ(UploadForm(peer.Url("/up"), {{{"name", "field"}, {"data", "value"}},
                                           {{"name", "upload"}, {"file", path}},
                                           {{"name", "note"}, {"data", "text"}, {"mimetype", "text/plain"},
                                            {"filealias", "note.txt"}}}),
              0u)
        << ErrorText();
    EXPECT_EQ(std::string(VmGetString(vm, 1)), "done");
    peer.Join();

    const std::string& q = peer.requests[0];
    size_t head = q.find("\r\n\r\n") + 4;
    size_t at = q.find("Content-Length: ");
    ASSERT_NE(at, std::string::npos);
    size_t announced = std::stoul(q.substr(at + 16));
    EXPECT_EQ(q.size() - head, announced);
    size_t typeAt = q.find("Content-Type: multipart/form-data; boundary=");
    ASSERT_NE(typeAt, std::string::npos);
    std::string boundary = q.substr(typeAt + 44, q.find("\r\n", typeAt) - typeAt - 44);
    EXPECT_EQ(q.substr(q.size() - boundary.size() - 6), "--" + boundary + "--\r\n");
    EXPECT_NE(q.find("name=\"upload\"; filename=\"upload.bin\"\r\nContent-Type: application/octet-stream\r\n\r\n" +
                     fileBytes + "\r\n"),
              std::string::npos);
    EXPECT_NE(q.find("name=\"field\"\r\n\r\nvalue\r\n"), std::string::npos);
}

TEST_F(TransferTest, FormItemsAreChecked)
{
    const std::pair<FormItem, uint32_t> cases[] = {
        {{{"data", "x"}}, ERR_MISSINGFIELD}, {{{"name", ""}, {"data", "x"}}, ERR_WRONGUSAGE},
        {{{"name", "n"}}, ERR_MISSINGFIELD}, {{{"name", "n"}, {"data", ""}}, ERR_WRONGUSAGE},
        {{{"name", "n"}, {"data", "x"}, {"mimetype", "text/plain"}}, ERR_MISSINGFIELD},
        {{{"name", "n"}, {"data", "x"}, {"filealias", "a"}}, ERR_MISSINGFIELD},
        {{{"name", "n"}, {"file", "/nonexistent/quillmere"}}, ERR_READFILE},
    };
    for (const auto& [fields, code] : cases)
        EXPECT_EQ(UploadForm("http://127.0.0.1:1/", {fields}), code) << fields[0].first;
}

struct FtpPeer {
    std::string pasvReply;
    std::string payload;
    std::vector<std::string> commands;
    std::string stored;
    std::unique_ptr<LoopbackServer> data;
    std::unique_ptr<LoopbackServer> control;

    // With `receives` the data connection takes an upload, else it serves
    // the payload. `retrEnd` is the reply after a retrieve's data; empty, the
    // control connection closes instead.
    FtpPeer(std::string file, bool fivenumbers = false, bool receives = false,
            std::string retrEnd = "226 done\r\n")
        : payload(std::move(file))
    {
        data = std::make_unique<LoopbackServer>([this, receives](int fd) {
            if (receives)
                stored = ReadUntil(fd, "\x01\x02never");
            else
                WriteAll(fd, payload);
        });
        uint16_t p = data->port();
        pasvReply = "227 Entering Passive Mode (127,0,0,1," + std::to_string(p / 256) +
                    (fivenumbers ? "" : "," + std::to_string(p % 256)) + ")\r\n";
        control = std::make_unique<LoopbackServer>([this, retrEnd](int fd) {
            WriteAll(fd, "220-Welcome\r\n more text\r\n220 ready\r\n");
            for (;;) {
                std::string line = ReadUntil(fd, "\r\n");
                if (line.empty())
                    return;
                line.resize(line.find("\r\n"));
                commands.push_back(line);
                std::string verb = line.substr(0, 4);
                const std::map<std::string, std::string> replies = {{"user", "331 password please\r\n"},
                    {"pass", "230 in\r\n"}, {"pasv", pasvReply}, {"type", "200 ok\r\n"}};
                if (replies.count(verb))
                    WriteAll(fd, replies.at(verb));
                else if (verb == "retr") {
                    if (line == "retr /missing") {
                        WriteAll(fd, "550 no such file\r\n");
                        continue;
                    }
                    WriteAll(fd, "150 Opening BINARY connection (" + std::to_string(payload.size()) + " bytes)\r\n");
                    data.reset();
                    if (retrEnd.empty())
                        return;
                    WriteAll(fd, retrEnd);
                } else if (verb == "stor") {
                    WriteAll(fd, "150 go ahead\r\n");
                    data.reset();
                    WriteAll(fd, "226 stored\r\n");
                } else if (verb == "quit") {
                    WriteAll(fd, "221 bye\r\n");
                    return;
                }
            }
        });
    }
    ~FtpPeer()
    {
        control.reset();
        if (data) {
            // Nobody came for the data connection: release its thread.
            int fd = ConnectLoopback(data->port());
            if (fd >= 0)
                close(fd);
            data.reset();
        }
    }
    std::string Url(const std::string& path) const
    {
        return "ftp://127.0.0.1:" + std::to_string(control->port()) + path;
    }
};

TEST_F(TransferTest, FtpRetrievesInPassiveModeAsAnonymous)
{
    std::vector<uint8_t> pattern = PatternBytes(30000);
    std::string file(pattern.begin(), pattern.end());
    FtpPeer peer(file);
    std::vector<Value> r;
    ASSERT_EQ(Download(peer.Url("/pub/file.bin;type=a"), {}, &r), 0u) << ErrorText();
    peer.control.reset();
    EXPECT_TRUE(r == (std::vector<Value>{file, 30000.0}));
    ASSERT_GE(peer.commands.size(), 5u);
    EXPECT_EQ(peer.commands[1].size(), 5u + 23u);
    peer.commands[1].resize(5);
    EXPECT_EQ(std::vector<std::string>(peer.commands.begin(), peer.commands.begin() + 5),
              (std::vector<std::string>{"user anonymous", "pass ", "pasv", "type a", "retr /pub/file.bin"}));
}

TEST_F(TransferTest, FtpStoresDataAndRefusesBrokenPassiveReplies)
{
    FtpPeer upload("", false, true);
    std::vector<Value> r;
    ASSERT_EQ(CallWithFields("uploadfile", upload.Url("/in/x.txt"), {{{"data", std::string("stored bytes")}}}, &r),
              0u)
        << ErrorText();
    upload.control.reset();
    EXPECT_TRUE(r.empty());
    EXPECT_EQ(upload.stored, "stored bytes");
    EXPECT_EQ(upload.commands[3], "type i");
    EXPECT_EQ(upload.commands[4], "stor /in/x.txt");

    FtpPeer broken("abc", true);
    errorArgNumber = -1;
    EXPECT_EQ(Download(broken.Url("/f"), {}, &r), ERR_FTPERROR);
    EXPECT_EQ(errorArgNumber, 2);
    broken.control.reset();

    FtpPeer missing("abc");
    EXPECT_EQ(Download(missing.Url("/missing"), {}, &r), ERR_FILENOTFOUND);
    missing.control.reset();
    EXPECT_EQ(CountObjectsOfType(OBJ_CLIENT), 0u);
}

uint32_t g_closeAnswer;

// The transfer's connection is listed with the others, so a status
// callback can name it; closing it from there is refused.
uint32_t CloseTheTransfersConnection(VmState* vm)
{
    statusSeen.counts.push_back(-1);
    if (ConnectionList)
        g_closeAnswer = RemoveConnection(ObjectId{ConnectionList->header.id, ConnectionList->header.handle});
    VmPushNumber(vm, 0);
    return 1;
}

// A status callback that stops ends the transfer with what arrived, to
// memory or to its file; one that closes the transfer's connection cannot.
TEST_F(TransferTest, StatusCallbacksMayStopButNotCloseTheTransfer)
{
    const std::string body(50000, 'q');
    TempDir dir;
    std::string target = dir / "stopped.bin";
    WriteFileBytes(target, {'o', 'l', 'd'});
    const std::pair<VmNativeFunction, Fields> cases[] = {
        {RecordStatus, {}}, {RecordStatus, {{{"file", target}}}}, {CloseTheTransfersConnection, {}}};
    for (const auto& [callback, fields] : cases) {
        HttpPeer peer({"HTTP/1.1 200 OK\r\nContent-Length: 50000\r\n\r\n" + body});
        statusSeen = StatusSeen{};
        statusSeen.answer = 1;
        g_closeAnswer = 0;
        std::vector<Value> r;
        ASSERT_EQ(Download(peer.Url(), fields, &r, callback), 0u) << ErrorText();
        peer.Join();
        ASSERT_GE(statusSeen.counts.size(), 1u);
        if (callback == CloseTheTransfersConnection) {
            EXPECT_EQ(g_closeAnswer, uint32_t{ERR_LOCKEDOBJ});
            EXPECT_EQ(Str(r[0]), body);
            continue;
        }
        EXPECT_EQ(statusSeen.counts.size(), 1u);
        double count = statusSeen.counts.back();
        EXPECT_GT(count, 0);
        EXPECT_EQ(Num(r[1]), count);
        std::vector<uint8_t> file = ReadFileBytes(target);
        std::string got = fields.items.empty() ? Str(r[0]) : std::string(file.begin(), file.end());
        EXPECT_EQ(got.size(), size_t(count));
        EXPECT_TRUE(got == body.substr(0, got.size()));
    }
    EXPECT_EQ(CountObjectsOfType(OBJ_CLIENT), 0u) << "gone with the transfer";
}

TEST_F(TransferTest, TheStatusCallbackSeesCountTotalAndUserdata)
{
    const std::pair<std::string, double> cases[] = {
        {"HTTP/1.1 200 OK\r\nContent-Length: 7\r\n\r\nsevenby", 7},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n7\r\nsevenby\r\n0\r\n\r\n", 0},
        {"HTTP/1.0 200 OK\r\n\r\nsevenby", 16384},
    };
    for (const auto& [response, total] : cases) {
        HttpPeer peer({response});
        statusSeen = StatusSeen{};
        Value userdata = std::string("mine");
        std::vector<Value> r;
        ASSERT_EQ(CallWithFields("downloadfile", peer.Url(), {}, &r, RecordStatus, &userdata), 0u) << ErrorText();
        peer.Join();
        ASSERT_GE(statusSeen.counts.size(), 1u);
        EXPECT_EQ(std::tie(statusSeen.action, statusSeen.counts.back(), statusSeen.total, statusSeen.userdata),
                  std::make_tuple(0.0, 7.0, total, std::string("mine")))
            << response;
    }
}

// Whether or not the old file is replaced, nothing is left beside it
// (sized and empty files come from nginx below).
TEST_F(TransferTest, ADownloadReplacesItsFileOnlyWhenTheBodyArrivedWhole)
{
    const std::string kOld = "the old, good file";
    const std::string big(100000, 'n');
    // Whether FTP serves it, the HTTP response or the FTP data, the FTP reply
    // after the data (none: the control connection closes), the code and the
    // file's bytes afterwards.
    const std::tuple<const char*, bool, std::string, std::string, uint32_t, std::string> cases[] = {
        {"chunked", false, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nfile\r\n6\r\n bytes\r\n0\r\n\r\n",
         "", 0, "file bytes"},
        {"until closed", false, "HTTP/1.1 200 OK\r\n\r\n" + big, "", 0, big},
        {"sized, cut short", false, "HTTP/1.1 200 OK\r\nContent-Length: 90\r\n\r\nnew by", "", ERR_RECVCLOSED, kOld},
        {"sized, cut after many writes", false, "HTTP/1.1 200 OK\r\nContent-Length: 200000\r\n\r\n" + big, "",
         ERR_RECVCLOSED, kOld},
        {"chunked, cut in a chunk", false, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nfi", "",
         ERR_RECVCLOSED, kOld},
        {"chunked, no last chunk", false, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nfile\r\n", "",
         ERR_RECVCLOSED, kOld},
        {"ftp", true, big, "226 done\r\n", 0, big},
        {"ftp, aborted", true, "ftp by", "426 transfer aborted\r\n", ERR_FTPERROR, kOld},
        {"ftp, control closed", true, "ftp by", "", ERR_RECVCLOSED, kOld},
    };
    for (const auto& [name, ftp, response, ftpEnd, expectedCode, expected] : cases) {
        TempDir dir;
        std::string target = dir / "target.bin";
        WriteFileBytes(target, std::vector<uint8_t>(kOld.begin(), kOld.end()));
        std::vector<Value> r;
        uint32_t code;
        if (ftp) {
            FtpPeer peer(response, false, false, ftpEnd);
            code = Download(peer.Url("/f"), {{{"file", target}}}, &r);
            peer.control.reset();
        } else {
            HttpPeer peer({response});
            code = Download(peer.Url(), {{{"file", target}}}, &r);
            peer.Join();
        }
        EXPECT_EQ(code, expectedCode) << name << ": " << ErrorText();
        if (!expectedCode) {
            EXPECT_EQ(r, (std::vector<Value>{std::string(""), double(expected.size())})) << name;
        }
        std::vector<uint8_t> content = ReadFileBytes(target);
        EXPECT_TRUE(std::string(content.begin(), content.end()) == expected) << name;
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << name;
    }
    EXPECT_EQ(CountObjectsOfType(OBJ_CLIENT), 0u);
    // A file that cannot be made leaves the transfer with the write error
    // and the file's name.
    TempDir dir;
    HttpPeer peer({"HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc"});
    std::vector<Value> r;
    std::string target = dir / "missing/target.bin";
    EXPECT_EQ(Download(peer.Url(), {{{"file", target}}}, &r), ERR_WRITEFILE);
    EXPECT_EQ(ErrorText(), target);
    peer.Join();
    EXPECT_FALSE(FileExists(target));
}

// nginx on a free loopback port serving `root`, whose folder "private"
// asks for Basic authorisation of ann with the password "p@ss w%rd".
struct Nginx {
    static constexpr const char* kBinary = "/usr/sbin/nginx";
    uint16_t port = 0;
    pid_t pid = 0;

    Nginx(const TempDir& work, const std::string& root)
    {
        close(ListenLoopback(&port));
        const std::string w = work.path(), users = "ann:{PLAIN}p@ss w%rd\n";
        const std::string conf =
            // Run as root, nginx would serve as nobody, who may not enter
            // the test's private folders.
            std::string(geteuid() == 0 ? "user root;\n" : "") + "worker_processes 1;\npid " + w + "/nginx.pid;\nerror_log " + w + "/error.log;\n"
            "events { worker_connections 16; }\nhttp {\n access_log off;\n"
            " client_body_temp_path " + w + ";\n proxy_temp_path " + w + ";\n"
            " fastcgi_temp_path " + w + ";\n uwsgi_temp_path " + w + ";\n scgi_temp_path " + w + ";\n"
            " server {\n  listen 127.0.0.1:" + std::to_string(port) + ";\n  root " + root + ";\n"
            "  location /private/ { auth_basic \"private\"; auth_basic_user_file " + w + "/users; }\n"
            " }\n}\n";
        WriteFileBytes(work / "users", std::vector<uint8_t>(users.begin(), users.end()));
        WriteFileBytes(work / "nginx.conf", std::vector<uint8_t>(conf.begin(), conf.end()));
        std::string confPath = work / "nginx.conf", errors = work / "error.log";
        const char* argv[] = {kBinary, "-e", errors.c_str(), "-p", w.c_str(), "-c", confPath.c_str(),
                              "-g", "daemon off;", nullptr};
        if (posix_spawn(&pid, kBinary, nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
            pid = 0;
        for (int i = 0; pid && i < 500 && !Accepting(); i++)
            usleep(10000);
    }
    ~Nginx()
    {
        if (pid) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
    bool Accepting() const
    {
        int fd = ConnectLoopback(port);
        if (fd >= 0)
            close(fd);
        return fd >= 0;
    }
    std::string Url(const std::string& userInfo, const std::string& path) const
    {
        return "http://" + userInfo + "127.0.0.1:" + std::to_string(port) + path;
    }
};

TEST_F(TransferTest, FilesFromNginxArriveWholeInMemoryAndOnDisk)
{
    QM_SKIP_WITHOUT(HaveProgram(Nginx::kBinary)) << Nginx::kBinary << " is not installed";
    TempDir work;
    TempDir root;
    mkdir((root / "private").c_str(), 0700);
    std::vector<uint8_t> big = PatternBytes(5 * 1024 * 1024 + 3);
    WriteFileBytes(root / "empty.bin", {});
    WriteFileBytes(root / "big.bin", big);
    WriteFileBytes(root / "private/secret.txt", {'s', 'e', 'c', 'r', 'e', 't'});
    Nginx nginx(work, root.path());
    ASSERT_TRUE(nginx.Accepting()) << "nginx did not start";

    const std::tuple<const char*, const char*, double, std::vector<uint8_t>> cases[] = {
        // An empty file comes as a 200 with a length of 0.
        {"", "/empty.bin", 0, {}}, {"", "/big.bin", 0, big},
        {"ann:p%40ss%20w%25rd@", "/private/secret.txt", 1, {'s', 'e', 'c', 'r', 'e', 't'}},
        {"ann:p@ss w%rd@", "/private/secret.txt", 0, {'s', 'e', 'c', 'r', 'e', 't'}},
    };
    for (const auto& [userInfo, path, encoded, body] : cases) {
        std::string url = nginx.Url(userInfo, path);
        std::vector<Value> r;
        ASSERT_EQ(Download(url, {{{"encoded", encoded}}}, &r), 0u) << url << ErrorText();
        EXPECT_TRUE(r == (std::vector<Value>{std::string(body.begin(), body.end()), double(body.size())})) << url;
        std::string file = work / "download.bin";
        ASSERT_EQ(Download(url, {{{"encoded", encoded}, {"file", file}}}, &r), 0u) << url << ErrorText();
        EXPECT_EQ(r, (std::vector<Value>{std::string(""), double(body.size())})) << url;
        EXPECT_TRUE(ReadFileBytes(file) == body) << url;
        std::remove(file.c_str());
    }
    std::vector<Value> r;
    EXPECT_EQ(Download(nginx.Url("", "/private/secret.txt"), {}, &r), ERR_REQAUTH);
    // With credentials the refusal is the body: there is no second try.
    ASSERT_EQ(Download(nginx.Url("ann:wrong@", "/private/secret.txt"), {}, &r), 0u) << ErrorText();
    EXPECT_NE(Str(r[0]).find("401"), std::string::npos) << Str(r[0]);
}

}  // namespace
