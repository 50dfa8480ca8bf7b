// The network classes of the script API, driven by script code against real
// servers on loopback: a LuaSocket listener written in the script itself for
// the framed connection, qel-devserver for HTTP.
#include "LuaTestSupport.h"
#include "common/DevServer.h"
#include "common/FrameLoop.h"
#include "engine/network/http.h"

namespace {

// Runs the exported socket and HTTP classes from Lua against servers on loopback. In both tests a
// chunk starts the traffic and its callbacks store what arrives in globals; C++ then runs player
// frames until those globals show the end, and checks them. The socket peer is itself a script
// function on UpdateBeat, so it advances only while frames run and must not block, hence its zero
// timeouts. The HTTP server is a separate object serving a temporary directory.
TEST(ExportedSocketConnection, ConnectsSendsReceivesAndDisposesFromScript) {
    qeltest::LuaHost h;
    h.mgr->Run();
    // A frame is a 4-byte payload length and a 2-byte type, both low byte first, then the payload.
    // "hi\0there" has 8 bytes, so the frame sent has 6 + 8 = 14, the number the peer waits for. A
    // receive that times out hands back what it got as `partial`, so the frame may arrive in
    // pieces over several updates. Binding to port 0 lets the system choose a free port, which
    // getsockname reads back.
    h.Do(R"(
        local sock = require("socket.core")
        local server = assert(sock.tcp())
        server:setoption("reuseaddr", true)
        assert(server:bind("127.0.0.1", 0))
        server:listen(4)
        server:settimeout(0)
        local _, port = server:getsockname()
        port = tonumber(port)

        local function frame(kind, payload)
            local n = #payload
            return string.char(n % 256, math.floor(n / 256) % 256, math.floor(n / 65536) % 256,
                               math.floor(n / 16777216), kind % 256, math.floor(kind / 256)) .. payload
        end
        -- The peer: accepts, reads one frame and answers it with the next type.
        local peer, buf, replied = nil, "", false
        UpdateBeat:Add(function()
            if not peer then
                peer = server:accept()
                if peer then peer:settimeout(0) end
                return
            end
            if replied then return end
            local data, _, partial = peer:receive(14 - #buf)
            buf = buf .. (data or partial or "")
            if #buf == 14 then
                local kind = buf:byte(5) + buf:byte(6) * 256
                peer:send(frame(kind + 1, buf:sub(7)))
                replied = true
            end
        end)

        events = {}
        conn = SocketConnection.Create()
        conn.OnSocketConnected = function(c)
            events[#events + 1] = "connected"
            c.SendTimeout = 5000
            c:Send(7, "hi\0there")
        end
        conn.OnSocketMessage = function(c, kind, payload)
            events[#events + 1] = "message " .. kind .. " " .. payload:gsub("%z", "0")
            assert(rawequal(c, conn))
            c:Disconnect()
        end
        conn.OnSocketDisconnected = function() events[#events + 1] = "disconnected" end
        conn.OnSocketError = function(_, text) events[#events + 1] = "error " .. text end
        conn.OnConnectTimedout = function() events[#events + 1] = "connect timed out" end
        conn:Connect("127.0.0.1", port)
        assert(conn.Host == "127.0.0.1" and conn.Port == port)
    )");
    // Error and timeout events count towards the three as well; the comparison below then fails
    // and lists them.
    ASSERT_TRUE(qeltest::RunUntil(*h.player, [&] { return h.Num("#events") >= 3; }))
        << h.Str("table.concat(events, ',')");
    // The peer answers type 7 with 8, and gsub shows the zero byte as "0", proving the payload
    // wasn't cut there.
    EXPECT_EQ(h.Str("table.concat(events, ',')"), "connected,message 8 hi0there,disconnected");
    EXPECT_EQ(h.Str("tostring(conn.MessagesReceived) .. ' ' .. conn.SendTimeout"), "1 5000");
    EXPECT_EQ(h.Str("tostring(conn.IsSocketConnected)"), "false");

    EXPECT_NE(h.Err("conn.IsSocketConnected = true").find("cannot set 'IsSocketConnected'"),
              std::string::npos);
    // Do fails the test on a Lua error, so this also checks that Send after Dispose is silently
    // dropped, whereas Connect raises.
    h.Do("conn:Dispose() assert(conn.IsDisposed) conn:Send(1, 'dropped')");
    // The text follows the spelling in the error message, which differs from the script's class
    // name.
    EXPECT_NE(h.Err("conn:Connect('127.0.0.1', 1)").find("SockentConnection"), std::string::npos);
    // Validity is checked a frame after Dispose; nothing here requires the handle to turn invalid
    // at once.
    h.player->RunFrames(1);
    EXPECT_EQ(h.Str("tostring(qel.IsValid(conn))"), "false");
}

TEST(ExportedHttpRequest, ScriptRequestsGetTheirResponses) {
    qeltest::TempDir root("http-root");
    // The explicit length 11 (5 + 1 + 5) keeps the embedded zero byte; without it the string would
    // end after "hello".
    qeltest::WriteFile(root / "hello.txt", std::string("hello\0world", 11));
    qeltest::DevServer server(root.path());
    qeltest::LuaHost h;
    // The script appends file names without a separator, so the base address has to end in a
    // slash.
    h.Do("base = '" + server.BaseUrl() + "'");
    h.Do(R"(
        done = {}
        local function keep(name)
            return function(resp)
                done[name] = resp
            end
        end
        local ok = HttpRequest.Request(base .. "hello.txt", "GET")
        ok:SetTimeout(10)
        ok:AddCallback(keep("ok"))
        ok:AddCallback(function(resp) done.second = resp.StatusCode end)
        ok:Send()
        -- A form posted to the file server: refused, which is no success.
        local post = HttpRequest.New(base .. "hello.txt", "POST")
        post:AddField("k", "v")
        post:AddBinaryData("file", "\0\1\2")
        post:AddBinaryData("named", "x", "x.bin", "application/octet-stream")
        post:AddCallback(keep("post"))
        post:Send()
        assert(post.State ~= HTTPRequestStates.Finished)
        local missing = HttpRequest.Request(base .. "missing.txt", "GET")
        missing:AddCallback(keep("missing"))
        missing:Send()
    )");
    // The three requests may finish in any order; the `and` chain yields "true" only once every
    // response is stored.
    ASSERT_TRUE(qeltest::RunUntil(*h.player, [&] {
        return h.Str("tostring(done.ok and done.post and done.missing and true)") == "true";
    }));
    EXPECT_EQ(h.Str("done.ok.StatusCode .. ' ' .. tostring(done.ok.IsSuccess) .. ' ' .. done.second"),
              "200 true 200");
    EXPECT_EQ(h.Str("done.ok.Data"), std::string("hello\0world", 11));
    EXPECT_EQ(h.Num("done.ok.ReqState"), static_cast<double>(engine::HTTPRequestStates::Finished));
    // A 404 still reaches the callback as a response; it is IsSuccess that tells it from a 200.
    EXPECT_EQ(h.Str("done.missing.StatusCode .. ' ' .. tostring(done.missing.IsSuccess)"), "404 false");
    EXPECT_EQ(h.Str("done.post.StatusCode .. ' ' .. tostring(done.post.IsSuccess)"), "405 false");

    // A lower-case method and an address without a scheme are refused by an error when the request
    // is made, not through a callback.
    for (const char* bad : {"HttpRequest.Request(base, 'get')", "HttpRequest.New('hello.txt', 'GET')"}) {
        SCOPED_TRACE(bad);
        EXPECT_NE(h.Err(bad).find("HttpRequest."), std::string::npos) << h.Err(bad);
    }
}

}  // namespace
