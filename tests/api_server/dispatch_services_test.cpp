/*
 * Drives the API servers from the outside: JSON requests go over a loopback TCP connection and OSC
 * messages as datagrams, and the effects are checked on the project the fixture holds. Requests
 * are worked off while the test thread pumps, so a test sends, then alternates pumping with very
 * short reads until a line arrives. Notifications and replies share one connection, so lines are
 * read strictly in the order they were sent. The later tests turn to start-up: how the GUI thread
 * is woken, which settings open which server, and what a taken port leads to.
 */
#include "api_server/api_services.h"

#include "tests/api_server/dispatch_fixture.h"
#include "tests/api_server/loopback_client.h"
#include "tests/api_server/server_fixture.h"
#include "tests/support/named_threads.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

namespace vireon::app::testing {
namespace {

using api_server::testing::LoopbackClient;
using api_server::testing::OscBuilder;
using api_server::testing::run_until;
using api_server::testing::send_datagram;

// 32 lowercase hexadecimal digits, the same shape as the token the services make for themselves
// when started from the settings.
constexpr const char* kToken = "feedfacefeedfacefeedfacefeedface";

// Runs both servers for each test on ports the system picks, since port 0 is passed; tests ask
// port() for the real number.
class ServicesTest : public DispatchTest {
protected:
    // A failed assertion here makes gtest skip the test body, so no test talks to a server that is
    // not listening.
    void SetUp() override {
        services = std::make_unique<api_server::ApiServices>(logger, settings, context());
        ASSERT_TRUE(services->api().start(0, kToken));
        ASSERT_TRUE(services->osc().start(0));
    }
    // Ends the services while the logger, settings and project they were built on still exist.
    void TearDown() override { services.reset(); }
    // Gives queued Qt events a turn first and then the services' own queue, both on the calling
    // thread.
    void pump() {
        QCoreApplication::processEvents();
        services->pump();
    }
    // The line feed ends the request: without it the server would go on waiting for the rest of
    // the line. Left-out parameters are sent as an empty object, not as null.
    std::string request(int id, const std::string& method, const json& params = json::object()) {
        return json{{"id", id}, {"method", method}, {"params", params}, {"token", kToken}}.dump() +
               "\n";
    }
    // Reads for only 1 ms at a time, because a longer blocking read would keep this thread from
    // pumping, and pumping is what brings the answer. A line that arrives in pieces is not lost
    // between tries, as the client keeps its buffer. Gives nothing when the wait runs out.
    std::optional<std::string> answer(LoopbackClient& client, int waitMs = 5000) {
        std::optional<std::string> line;
        run_until([&] { pump(); }, [&] { return (line = client.readLine(1)).has_value(); }, waitMs);
        return line;
    }
    std::unique_ptr<api_server::ApiServices> services;
};

// Both lists are far longer than a request may be, and come back whole.
TEST_F(ServicesTest, LongCataloguesComeBackWhole) {
    LoopbackClient client(services->api().port());
    for (const std::string method : {"instruments.list", "devices.catalogue"}) {
        SCOPED_TRACE(method);
        client.send(request(1, method));
        const auto line = answer(client);
        ASSERT_TRUE(line);
        // Also more than one MessageSlot takes, which is 8191 bytes.
        EXPECT_GT(line->size(), 8192u);
        // Compared as parsed JSON with what the fixture's call() gives, so a piece lost in the
        // middle shows as well as a cut end.
        EXPECT_EQ(json::parse(*line)["result"], call(method));
    }
    EXPECT_EQ(call("instruments.list")["instruments"].size(), 289u + 2u);
}

TEST_F(ServicesTest, OneProjectChangedPerRequestBeforeItsReply) {
    LoopbackClient client(services->api().port());
    // The answered ping proves that the server has taken up this connection; an edit made before
    // that could be announced to nobody.
    client.send(request(0, "app.ping"));
    ASSERT_TRUE(answer(client));
    const std::string track = addTrack();
    // An edit made in the window is announced on its own.
    const auto added = answer(client);
    ASSERT_TRUE(added);
    EXPECT_EQ(json::parse(*added)["params"]["trackCount"], 1);
    // One editing request gives two lines in a fixed order: the notification with the new track
    // count, then the reply.
    client.send(request(1, "tracks.remove", {{"id", track}}));
    const auto first = answer(client);
    ASSERT_TRUE(first);
    const json notification = json::parse(*first);
    EXPECT_EQ(notification["method"], "vireon/project.changed");
    EXPECT_EQ(notification["params"]["trackCount"], 0);
    // A JSON integer fails this check, so the tempo has to be written with a decimal point even
    // when it is a whole number.
    EXPECT_TRUE(notification["params"]["tempo"].is_number_float());
    // Read without pumping: once the notification is out, the reply must follow without another
    // turn of this thread.
    EXPECT_EQ(client.readLine(), R"({"id":1,"jsonrpc":"2.0","result":{"ok":true}})");
    EXPECT_FALSE(client.readLine(100));
}

// The notice counts the document's tracks: it builds none of the track list
// the views read, which a song's every edit would otherwise rebuild.
TEST_F(ServicesTest, ProjectChangedBuildsNoTrackRows) {
    // Taken before the edits and compared after them, so rows built earlier do not count. The
    // three edits cover adding a MIDI track, adding an audio track and removing one.
    const int built = project->trackRowsBuilt();
    const std::string track = addTrack();
    project->addAudioTrack();
    call("tracks.remove", {{"id", track}});
    EXPECT_EQ(project->trackRowsBuilt(), built);
}

TEST_F(ServicesTest, RenderFinishedPerExport) {
    LoopbackClient client(services->api().port());
    client.send(request(0, "app.ping"));
    ASSERT_TRUE(answer(client));
    // Four outcomes, of which only the two exports, at 0 and 2, may reach the client, in that
    // order.
    std::vector<RenderWorker::Outcome> outcomes(4);
    outcomes[0].kind = RenderWorker::kExport;
    outcomes[0].ok = true;
    outcomes[0].path = "/x/Song.wav";
    outcomes[0].seconds = 2.5;
    outcomes[1].kind = RenderWorker::kLiveMix;
    outcomes[2].kind = RenderWorker::kExport;
    // A failed export: ok keeps its default, and the message is sent as "error" in place of the
    // path and the seconds.
    outcomes[2].message = "nothing to hear yet";
    outcomes[3].kind = RenderWorker::kClipRender;
    services->notifyRenderOutcomes(outcomes);
    EXPECT_EQ(
        client.readLine(),
        R"({"jsonrpc":"2.0","method":"vireon/render.finished","params":{"path":"/x/Song.wav","seconds":2.5}})");
    EXPECT_EQ(
        client.readLine(),
        R"({"jsonrpc":"2.0","method":"vireon/render.finished","params":{"error":"nothing to hear yet"}})");
    // Neither the live mix nor the clip render has added a line.
    EXPECT_FALSE(client.readLine(100));
}

TEST_F(ServicesTest, OscTrackNumbersNameTracksByPosition) {
    std::vector<std::string> ids;
    for (int i = 0; i < 10; ++i) ids.push_back(addTrack());
    // Sends one id through the rewriting and gives back the id that comes out, so an unchanged
    // result means the text was not taken as a track number.
    const auto rewritten = [&](const std::string& number) {
        return json::parse(api_server::rewrite_osc_track_numbers(
            context(), "tracks.rename", json{{"id", number}, {"name", "x"}}.dump()))["id"];
    };
    // Positions count from 1, so "2" is ids[1]. Leading zeros are allowed: "007" is 7 and gives
    // ids[6].
    EXPECT_EQ(rewritten("2"), ids[1]);
    EXPECT_EQ(rewritten("007"), ids[6]);
    EXPECT_EQ(rewritten("10"), ids[9]);
    // With ten tracks, 0 and 11 lie outside 1 to 10 and stay as they are, as does text that is not
    // purely digits, such as " 2". The call made later with such an id then finds no track.
    EXPECT_EQ(rewritten("0"), "0");
    EXPECT_EQ(rewritten("11"), "11");
    EXPECT_EQ(rewritten(" 2"), " 2");
    EXPECT_EQ(rewritten(ids[3]), ids[3]);
    EXPECT_EQ(api_server::rewrite_osc_track_numbers(context(), "clips.list", R"({"trackId":"2"})"),
              R"({"trackId":"2"})");

    // The tag T means true and has no argument bytes, so only the string "2" follows the tags.
    send_datagram(services->osc().port(),
                  OscBuilder("/vireon/tracks/setMuted").tags(",sT").s("2").bytes());
    send_datagram(services->osc().port(),
                  OscBuilder("/vireon/tracks/rename").tags(",ss").s("007").s("Seventh").bytes());
    send_datagram(services->osc().port(),
                  OscBuilder("/vireon/tracks/rename").tags(",ss").s("0").s("Nobody").bytes());
    // The OSC sender gets no reply, so the test waits for an effect it can see, the new name of
    // the seventh track. The mute was sent before that rename and is checked after it.
    ASSERT_TRUE(run_until(
        [&] { pump(); },
        [&] { return project->findTrack(QString::fromStdString(ids[6]))->name == "Seventh"; }));
    EXPECT_TRUE(project->findTrack(QString::fromStdString(ids[1]))->muted);
    for (const auto& id : ids)
        EXPECT_NE(project->findTrack(QString::fromStdString(id))->name, "Nobody");
}

// The servers start before the window asks "Recover unsaved work?": an edit
// made then was auto-saved over the work on offer.
TEST_F(ServicesTest, NothingIsEditedWhileTheRecoveryQuestionIsOpen) {
    project->setRecoveryQuestionOpen(true);
    // Taken while the question is open and compared after all the refusals and reads below, so
    // none of them may leave a trace in the document.
    const std::string before = documentText();
    LoopbackClient client(services->api().port());
    client.send(request(1, "tracks.add"));
    const auto line = answer(client);
    ASSERT_TRUE(line);
    EXPECT_EQ(json::parse(*line)["error"]["code"], -32005) << *line;
    // Playing and rendering are refused along with the edits, all with the same code.
    for (const char* edit : {"tracks.add", "history.undo", "project.setTempo", "transport.play",
                             "project.renderToWav"})
        EXPECT_EQ(refusal(edit, json{{"bpm", 100}}).first, -32005) << edit;
    // Every read is served: a refusal, if any, is about its parameters.
    for (const char* read :
         {"app.ping", "project.get", "history.info", "transport.position", "tracks.list",
          "tracks.rackLayers", "tracks.sampler", "tracks.drumPads", "tracks.samples", "clips.list",
          "clips.notes", "devices.catalogue", "devices.knobs", "devices.list", "instruments.list",
          "instruments.banks"}) {
        EXPECT_TRUE(api_server::api_method_only_reads(read)) << read;
        // refusal() gives code 0 when the call goes through. With empty parameters some reads lack
        // a required one and answer -32602, JSON-RPC's code for invalid parameters; -32005 here
        // would mean a read was held back by the open question.
        const int code = refusal(read, json::object()).first;
        EXPECT_TRUE(code == 0 || code == -32602) << read << " " << code;
    }
    EXPECT_EQ(documentText(), before);

    project->discardRecovery(); // answered
    EXPECT_FALSE(project->recoveryQuestionOpen());
    EXPECT_EQ(refusal("tracks.add", json::object()).first, 0);
    // Opened again, because restoring is the second way to answer and has to lift the refusal just
    // as discarding does.
    project->setRecoveryQuestionOpen(true);
    project->restoreRecovery(); // nothing to restore, but answered all the same
    EXPECT_FALSE(project->recoveryQuestionOpen());
}

// Requests waited for a 30 ms timer that woke the GUI thread all the time,
// idle or not; the servers now wake it when a request comes, and only then.
TEST(ApiServicesWakeUp, ARequestRunsWhenItComesAndIdleDoorsLeaveTheGuiThreadAsleep) {
    core::Logger logger;
    core::SettingsRegistry registry;
    core::Settings settings(registry);
    // The context is empty, so the handler set next answers by itself. It returns only the result;
    // the server puts the id and the JSON-RPC version around it.
    api_server::ApiServices services(logger, settings, api_server::ApiContext{});
    services.api().setHandler(
        [](const std::string&, const std::string&) { return std::string(R"({"pong":true})"); });
    ASSERT_TRUE(services.api().start(0, kToken));
    ASSERT_TRUE(services.osc().start(0));
    // A real event loop sleeps while nothing is pending. Calling processEvents in a circle would
    // keep the thread awake and spoil the count.
    const auto runEventLoop = [](int ms) {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
    };
    // Lets events left over from start-up run out before counting begins.
    runEventLoop(50);
    const long before = vireon::testing::this_thread_wakeups();
    runEventLoop(400);
    // A 30 ms timer would wake the thread about 13 times in 400 ms. The 3 leave room for the timer
    // that ends the loop and a little more.
    EXPECT_LE(vireon::testing::this_thread_wakeups() - before, 3);

    LoopbackClient client(services.api().port());
    client.send(json{{"id", 1}, {"method", "app.ping"}, {"token", kToken}}.dump() + "\n");
    std::optional<std::string> line;
    // Only Qt events are processed, with no call to services.pump(), so the request has to reach
    // this thread through an event the server causes.
    ASSERT_TRUE(run_until([] { QCoreApplication::processEvents(); },
                          [&] { return (line = client.readLine(1)).has_value(); }, 10000));
    EXPECT_EQ(*line, R"({"id":1,"jsonrpc":"2.0","result":{"pong":true}})");
}

// A port that was free a moment ago, of the given socket type.
std::int64_t free_port(int type) {
    const int handle = ::socket(AF_INET, type, 0);
    // The port stays 0, which makes bind pick a free one; getsockname then writes the choice into
    // this struct.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(handle, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    socklen_t size = sizeof(address);
    ::getsockname(handle, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(handle);
    return ntohs(address.sin_port);
}

TEST_F(DispatchTest, ServersStartOnlyWhenEnabledAndMakeAToken) {
    // startIfEnabled takes its ports from the settings, so real numbers are needed here. Each is
    // tried with its own socket type, since TCP and UDP ports are separate.
    settings.setValue("api.port", core::SettingValue(free_port(SOCK_STREAM)));
    settings.setValue("api.osc.port", core::SettingValue(free_port(SOCK_DGRAM)));
    api_server::ApiServices services(logger, settings, context());
    EXPECT_FALSE(services.startIfEnabled());
    EXPECT_FALSE(services.api().running());
    EXPECT_FALSE(services.osc().running());
    settings.setValue("api.enabled", core::SettingValue(true));
    EXPECT_TRUE(services.startIfEnabled());
    // No token was set, so starting has made one and stored it in the settings, where it can be
    // read.
    const std::string token = settings.textValue("api.token");
    EXPECT_EQ(token.size(), 32u);
    EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
    // The door asks for no token: it stays shut until it is switched on too.
    EXPECT_FALSE(services.osc().running());
    EXPECT_EQ(messages(core::LogLevel::Info, "api_server").back(),
              "the OSC door is off (setting api.osc.enabled)");
    // Stopped first, so that the second start reads the changed setting afresh.
    services.stop();
    settings.setValue("api.osc.enabled", core::SettingValue(true));
    EXPECT_TRUE(services.startIfEnabled());
    EXPECT_TRUE(services.osc().running());
    EXPECT_EQ(services.api().port(), settings.intValue("api.port"));
}

// Ports held by other sockets: both servers fail to start, each says so and
// that the program goes on.
TEST_F(DispatchTest, ServersThatCannotStartSayTheAppRunsWithoutThem) {
    const int tcp = ::socket(AF_INET, SOCK_STREAM, 0);
    const int udp = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (const int handle : {tcp, udp}) {
        address.sin_port = 0;
        ASSERT_EQ(::bind(handle, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    }
    // On Linux a listening socket keeps its port even from a bind that uses SO_REUSEADDR.
    ASSERT_EQ(::listen(tcp, 1), 0);
    // Overwrites the shared address with that of the given socket and returns its port, widened to
    // the integer type the settings take.
    const auto bound_port = [&](int handle) {
        socklen_t size = sizeof(address);
        ::getsockname(handle, reinterpret_cast<sockaddr*>(&address), &size);
        return static_cast<std::int64_t>(ntohs(address.sin_port));
    };
    settings.setValue("api.enabled", core::SettingValue(true));
    settings.setValue("api.osc.enabled", core::SettingValue(true));
    settings.setValue("api.port", core::SettingValue(bound_port(tcp)));
    settings.setValue("api.osc.port", core::SettingValue(bound_port(udp)));
    {
        // Lives in its own block, so the services are gone before the two sockets give up the
        // ports.
        api_server::ApiServices services(logger, settings, context());
        EXPECT_FALSE(services.startIfEnabled());
    }
    ::close(tcp);
    ::close(udp);
    // Each sentence is searched for among all warnings, so their order and any further warnings
    // about the cause do not matter.
    const std::vector<std::string> warnings = messages(core::LogLevel::Warn, "api_server");
    for (const std::string expected : {"the Control API could not start; the app runs without it",
                                       "the OSC door could not start; the app runs without it"})
        EXPECT_NE(std::find(warnings.begin(), warnings.end(), expected), warnings.end())
            << expected;
}

} // namespace
} // namespace vireon::app::testing
