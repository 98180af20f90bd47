// The community fetcher against one https stand-in reached by real host names through
// a test-only CONNECT proxy: the host list, redirects and what they carry along, the
// body cap, HEAD and headers. The proxy refuses any other host, and every test checks
// that nothing tried to leave.
#include <gtest/gtest.h>

#include <fstream>

#include <QSettings>

#include "config/Settings.h"

#include "generate/CommunityFetcher.h"
#include "generate/ImportError.h"
#include "generate/WorkflowImporter.h"
#include "support/ConnectProxy.h"
#include "support/ScratchFolder.h"
#include "support/TaskTesting.h"
#include "support/TlsStandIn.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

using testing::TlsAnswer;
using testing::TlsRequest;

// The target may be absolute or a bare path such as "/file", which the fetcher has to resolve
// against the address it asked for; the tests use both forms.
TlsAnswer redirect(const std::string& to) {
  TlsAnswer a;
  a.status = 302;
  a.headers = {{"Location", to}};
  return a;
}

struct Net {
  testing::TlsStandIn standIn;
  testing::ConnectProxy proxy;
  testing::ThroughProxy through;
  LiveFetcher fetcher;

  // The certificate and the proxy both cover evil.example on purpose of the redirect test: if the
  // fetcher ever followed a link there, the request would succeed and be recorded instead of
  // failing for some other reason. Only the fetcher's own host rules stand in the way.
  explicit Net(testing::TlsStandIn::Handler handler, long long cap = LiveFetcher::kLargestBody)
      : standIn(std::move(handler), std::string::npos,
                {"github.com", "raw.githubusercontent.com", "*.githubusercontent.com", "huggingface.co",
                 "*.huggingface.co", "civitai.com", "evil.example"}),
        proxy({"github.com", "raw.githubusercontent.com", "objects.githubusercontent.com", "huggingface.co",
               "cdn-lfs.huggingface.co", "civitai.com", "evil.example"},
              standIn.port()),
        through(proxy),
        fetcher(environment(), cap) {}

  // Called from the constructor while the fetcher is still being built, so it may use nothing but
  // standIn. It hands over only the certificate and leaves the host lists at their defaults, which
  // the tests of this struct rely on.
  LiveFetcher::Environment environment() {
    return {{QSslCertificate(QByteArray::fromStdString(standIn.caCertificatePem()), QSsl::Pem)}};
  }

  // Runs the fetch to its end and gives either the response or the error's message. Tests unpack
  // it with std::get, which throws on the wrong alternative, so an unexpected outcome fails the
  // test even without its own check.
  std::variant<FetchResponse, std::string> get(const std::string& url, std::map<std::string, std::string> headers = {},
                                               std::string method = "GET") {
    return testing::runTask(fetcher.fetch(QUrl(QString::fromStdString(url)), std::move(method), std::move(headers)),
                            testing::Waiting::throughout);
  }
};

TEST(CommunityFetcher, OnlyListedHostsOverHttps) {
  testing::ensureOffscreenApplication();
  // Every request would be answered with success, so a refusal seen below can only come from the
  // fetcher.
  Net net([](const TlsRequest&) { return TlsAnswer::json("{}"); });
  // The host is a listed one and only the scheme is wrong, yet the message is the same as for an
  // unlisted host.
  const std::string http = std::get<std::string>(net.get("http://github.com/a"));
  EXPECT_EQ(http, ImportError::hostNotAllowed("github.com").message());
  EXPECT_EQ(std::get<std::string>(net.get("https://cdn-lfs.huggingface.co/x")),
            ImportError::hostNotAllowed("cdn-lfs.huggingface.co").message())
      << "a sub-domain is reached only by a redirect";
  // Both lists must be empty: the first shows that no request arrived, the second that the fetcher
  // didn't try some other host and get stopped by the proxy.
  EXPECT_TRUE(net.standIn.requests().empty()) << "nothing was sent";
  EXPECT_TRUE(net.proxy.refused().empty());
}

TEST(CommunityFetcher, RedirectsFollowTheRulesAndDropCredentials) {
  testing::ensureOffscreenApplication();
  // The named paths redirect; any other path answers with a copy of the request headers the test
  // cares about. An absent header comes back as "none", so a dropped credential can be told from
  // an empty one.
  Net net([](const TlsRequest& r) {
    if (r.target == "/to-cdn") return redirect("https://cdn-lfs.huggingface.co/file");
    if (r.target == "/same") return redirect("/file");
    if (r.target == "/away") return redirect("https://evil.example/file");
    if (r.target == "/to-civitai") return redirect("https://civitai.com/file");
    if (r.target == "/to-http") return redirect("http://huggingface.co/file");
    if (r.target == "/loop") return redirect("/loop");
    TlsAnswer a = TlsAnswer::json("{\"at\": \"" + r.header("host").value_or("") + "\"}");
    a.headers.push_back({"X-Seen-Auth", r.header("authorization").value_or("none")});
    a.headers.push_back({"X-Seen-Cookie", r.header("cookie").value_or("none")});
    a.headers.push_back({"X-Seen-Agent", r.header("user-agent").value_or("none")});
    return a;
  });
  const std::map<std::string, std::string> secret{{"Authorization", "Bearer t"}, {"Cookie", "c=1"}};
  // This sub-domain can't be fetched directly, but a redirect from huggingface.co may lead to it.
  // The response's url is the last address reached, not the one asked for.
  const auto cdn = std::get<FetchResponse>(net.get("https://huggingface.co/to-cdn", secret));
  EXPECT_EQ(cdn.status, 200);
  EXPECT_EQ(cdn.url.host().toStdString(), "cdn-lfs.huggingface.co");
  EXPECT_EQ(cdn.headers.at("x-seen-auth"), "none") << "credentials stay behind on another host";
  EXPECT_EQ(cdn.headers.at("x-seen-cookie"), "none");
  EXPECT_EQ(cdn.headers.at("x-seen-agent"), "Brevanto-remix/1.0");
  EXPECT_TRUE(cdn.headers.contains("content-length")) << "names lower-cased";
  // The Location is only "/file", so this also covers a relative target: it stays on
  // huggingface.co and the Authorization header goes along.
  const auto same = std::get<FetchResponse>(net.get("https://huggingface.co/same", secret));
  EXPECT_EQ(same.headers.at("x-seen-auth"), "Bearer t") << "the same host keeps them";
  // A redirect to an unlisted host is no error: the caller gets the 302 itself, with the url of
  // the page that sent it.
  const auto away = std::get<FetchResponse>(net.get("https://github.com/away", secret));
  EXPECT_EQ(away.status, 302) << "a refused redirect is the answer";
  EXPECT_EQ(away.url.toString().toStdString(), "https://github.com/away");
  EXPECT_EQ(std::get<FetchResponse>(net.get("https://github.com/to-civitai")).status, 200) << "a listed host";
  // The host is the same and listed, but the step down from https to http is refused, again by
  // handing back the 302.
  EXPECT_EQ(std::get<FetchResponse>(net.get("https://huggingface.co/to-http")).status, 302);
  // The path redirects to itself for ever, so without a limit on the hops this call would never
  // return.
  EXPECT_EQ(std::get<FetchResponse>(net.get("https://github.com/loop")).status, 302) << "hops end at ten";
  // A caller's own user agent takes the place of the default one checked above.
  const auto agent = std::get<FetchResponse>(net.get("https://github.com/x", {{"user-agent", "Mine/2"}}));
  EXPECT_EQ(agent.headers.at("x-seen-agent"), "Mine/2");
  for (const TlsRequest& r : net.standIn.requests()) EXPECT_NE(r.header("host"), "evil.example");
  EXPECT_TRUE(net.proxy.refused().empty());
}

// Pins the limit from both sides, cap bytes accepted and cap + 1 refused, and covers the different
// ways in which a body can turn out too large.
TEST(CommunityFetcher, TheBodyCapAndHead) {
  testing::ensureOffscreenApplication();
  // The full cap, through the proxy's tunnel as a person behind https_proxy fetches.
  const long long cap = LiveFetcher::kLargestBody;
  Net net(
      [cap](const TlsRequest& r) {
        TlsAnswer a = TlsAnswer::json("");
        // This replaces the whole header list that json() set up, so the large bodies go out as
        // plain bytes.
        a.headers = {{"Content-Type", "application/octet-stream"}};
        if (r.target == "/exact") a.fillerBytes = cap;
        if (r.target == "/over") a.fillerBytes = cap + 1;
        // With no length announced, the fetcher can't refuse from the headers and has to count the
        // bytes as they arrive.
        if (r.target == "/over-undeclared") {
          a.fillerBytes = cap + 1;
          a.noLength = true;
        }
        // The opposite case: one byte is sent but cap + 1 is announced, so the refusal has to rest
        // on the announced length, since the bytes themselves never pass the cap.
        if (r.target == "/declared") {
          a.body = "x";
          a.announcedLength = cap + 1;
        }
        if (r.target == "/head") a.body = "body";
        return a;
      },
      cap);
  const auto exact = net.get("https://github.com/exact");
  // gtest evaluates the streamed part only when the check fails, and then the variant holds the
  // message, so this std::get doesn't throw on success.
  ASSERT_TRUE(std::holds_alternative<FetchResponse>(exact)) << std::get<std::string>(exact);
  EXPECT_EQ(std::get<FetchResponse>(exact).data.size(), cap);
  EXPECT_EQ(std::get<std::string>(net.get("https://github.com/over")), ImportError::tooLarge().message());
  EXPECT_EQ(std::get<std::string>(net.get("https://github.com/over-undeclared")), ImportError::tooLarge().message());
  EXPECT_EQ(std::get<std::string>(net.get("https://github.com/declared")), ImportError::tooLarge().message());
  // The handler sets a body for this path, but an HTTP answer to HEAD carries none, so the data
  // must be empty while the status still comes through.
  const auto head = std::get<FetchResponse>(net.get("https://github.com/head", {}, "HEAD"));
  EXPECT_EQ(head.status, 200);
  EXPECT_TRUE(head.data.isEmpty());
  EXPECT_TRUE(net.proxy.refused().empty());
}

TEST(WorkflowLinks, DownloadsRefusalsAndTheWebPageTest) {
  testing::ensureOffscreenApplication();
  const std::string ui =
      R"({"nodes": [{"id": 1, "type": "SaveImage", "inputs": [], "widgets_values": ["x"]}], "links": []})";
  // The handler keeps a reference to ui, so ui has to be declared before net and outlive it.
  Net net([&ui](const TlsRequest& r) {
    if (r.target == "/owner/repo/main/flow.json") return TlsAnswer::json(ui);
    // The odd capitals here and in the note below show that the web-page test ignores case. The
    // note is proper JSON with the tag inside a string, and it is refused all the same, because
    // the test looks at the text and not at the content type.
    if (r.target == "/owner/repo/main/page.json") return TlsAnswer::html("<!DocType html><p>hi</p>");
    if (r.target == "/owner/repo/main/note.json")
      return TlsAnswer::json(R"({"nodes": [], "note": "<HTML> in a note"})");
    if (r.target == "/owner/repo/main/plain.json") return redirect("http://raw.githubusercontent.com/x");
    return TlsAnswer::json("{}", 404);
  });
  LiveFetcher fetcher = net.fetcher;
  const auto fetch = [&](const std::string& link) {
    return testing::runTask(WorkflowImporter::fetch(link, fetcher), testing::Waiting::throughout);
  };
  // The importer turns a github.com "blob" page into the raw file's address:
  // /owner/repo/blob/main/flow.json is asked for as /owner/repo/main/flow.json on
  // raw.githubusercontent.com, which is the path the handler answers.
  const auto got = fetch("https://github.com/owner/repo/blob/main/flow.json");
  ASSERT_TRUE(std::holds_alternative<WorkflowImporter::Fetched>(got)) << std::get<std::string>(got);
  const auto& fetched = std::get<WorkflowImporter::Fetched>(got);
  EXPECT_EQ(fetched.url.host().toStdString(), "raw.githubusercontent.com");
  EXPECT_EQ(fetched.found.format, WorkflowConverter::Format::ui);
  EXPECT_EQ(fetched.bytes, static_cast<long long>(ui.size()));
  EXPECT_EQ(std::get<std::string>(fetch("https://github.com/owner/repo/blob/main/missing.json")),
            "Couldn't fetch the workflow: HTTP 404.");
  for (const char* page : {"page.json", "note.json"})
    EXPECT_EQ(std::get<std::string>(fetch(std::string("https://raw.githubusercontent.com/owner/repo/main/") + page)),
              "Couldn't fetch the workflow: that's a web page, not a workflow file; link the .json (or the picture) "
              "itself.")
        << page;
  // The fetcher hands back the refused 302 as a plain response; the importer has to recognise it
  // and put this sentence in its place.
  EXPECT_EQ(std::get<std::string>(fetch("https://raw.githubusercontent.com/owner/repo/main/plain.json")),
            "That link can't be used: the link redirected away from https.");
  EXPECT_EQ(std::get<std::string>(fetch("https://evil.example/flow.json")),
            ImportError::hostNotAllowed("evil.example").message());
  EXPECT_TRUE(net.proxy.refused().empty());

  // The web-page test looks at 512 bytes, dropping a character the limit cuts.
  const std::string cut = std::string(511, 'a') + "é<html>";
  // The é takes two bytes in UTF-8, here the 512th and 513th. The limit falls between them, so the
  // half character is dropped and 511 letters remain; the tag after it is never seen.
  EXPECT_EQ(WorkflowImporter::leadingText(cut), std::string(511, 'a'));
  // 0x89, the first byte of a PNG file, can't start a UTF-8 character, so the data counts as no
  // text at all rather than as empty text.
  EXPECT_FALSE(WorkflowImporter::leadingText("\x89PNG\r\n"));
}

}  // namespace
}  // namespace brevanto

namespace brevanto {
namespace {

// The same full-size body without the proxy in between, so a failure in only one of the two tests
// tells whether the tunnel plays a part.
TEST(CommunityFetcher, ALargeBodyStraightFromTheStandIn) {
  testing::ensureOffscreenApplication();
  testing::TlsStandIn standIn([](const TlsRequest&) {
    TlsAnswer a;
    a.headers = {{"Content-Type", "application/octet-stream"}};
    a.fillerBytes = LiveFetcher::kLargestBody;
    return a;
  });
  LiveFetcher fetcher({{QSslCertificate(QByteArray::fromStdString(standIn.caCertificatePem()), QSsl::Pem)}});
  const auto got = testing::runTask(fetcher.send(QUrl(QString::fromStdString(standIn.address("/big"))), "GET", {},
                                                 {"127.0.0.1"}, LiveFetcher::kLargestBody, std::chrono::seconds(20)),
                                    testing::Waiting::throughout);
  ASSERT_TRUE(std::holds_alternative<FetchResponse>(got)) << std::get<std::string>(got);
  EXPECT_EQ(std::get<FetchResponse>(got).data.size(), LiveFetcher::kLargestBody) << "exactly the cap, whole";
}

}  // namespace
}  // namespace brevanto

namespace brevanto {
namespace {

// The hosts as a person writes them into the settings file by hand.
CommunityHosts hostsFromFile(const std::string& general) {
  const testing::ScratchFolder dir;
  const auto file = dir / "settings.ini";
  // The stream is a temporary, closed at the end of this statement, so the text is on disk before
  // QSettings opens the file.
  std::ofstream(file) << "[General]\n" << general;
  const Settings settings(std::make_unique<QSettings>(QString::fromStdString(file.string()), QSettings::IniFormat));
  return CommunityHosts::from(settings);
}

TEST(CommunityFetcher, EveryHostIsASetting) {
  const CommunityHosts& builtIn = CommunityHosts::builtIn();
  // An absent setting falls back to the built-in list; the table below shows that a setting
  // present but empty does not.
  EXPECT_EQ(hostsFromFile("").fetcher, LiveFetcher::allowedHosts()) << "nothing set keeps today's hosts";
  EXPECT_EQ(builtIn.fetcher.size(), 9u);
  EXPECT_EQ(builtIn.workflow, WorkflowImporter::allowedHosts());
  using Site = CommunityHosts::Site;
  struct Case {
    std::string file;
    std::set<std::string> fetcher;
    std::vector<std::string> workflow;
    std::vector<Site> sites;
  };
  // In the first row names are trimmed and lower-cased, a repeat counts once, and entries that are
  // empty or hold a scheme, a space or a slash are dropped, which leaves two of seven. In the site
  // row only "hub.example = .cdn.example" survives: ".com" and the suffix with a trailing dot go,
  // and so do entries without a left side, an equals sign or a right side. An empty setting gives
  // an empty list, and each setting leaves the other two lists alone.
  const std::vector<Case> cases{
      {"community.hosts=Mirror.Example, \" hub.example \", https://bad.example, a b, x/y, , mirror.example\n",
       {"mirror.example", "hub.example"},
       builtIn.workflow,
       builtIn.sites},
      {"community.workflowHosts=flows.example\n", builtIn.fetcher, {"flows.example"}, builtIn.sites},
      {"community.workflowHosts=\n", builtIn.fetcher, {}, builtIn.sites},
      {"community.siteDomains=hub.example = .cdn.example .com .hub.example., = .x.example, no-equals .y.example, "
       "a.example b.example =\n",
       builtIn.fetcher,
       builtIn.workflow,
       {Site{{"hub.example"}, {".cdn.example"}}}},
      {"community.siteDomains=\n", builtIn.fetcher, builtIn.workflow, {}},
  };
  for (const Case& c : cases) {
    const CommunityHosts got = hostsFromFile(c.file);
    EXPECT_EQ(got.fetcher, c.fetcher) << c.file;
    EXPECT_EQ(got.workflow, c.workflow) << c.file;
    EXPECT_EQ(got.sites, c.sites) << c.file;
  }
  // The special handling of GitHub links doesn't get round the list: with only flows.example
  // allowed, a blob link throws. workflowURL throws ImportError itself, where fetch gives the
  // message as text.
  EXPECT_THROW(WorkflowImporter::workflowURL("https://github.com/a/b/blob/main/w.json", {"flows.example"}),
               ImportError);
  EXPECT_EQ(WorkflowImporter::workflowURL("https://flows.example/w.json", {"flows.example"}).host().toStdString(),
            "flows.example");
}

TEST(CommunityFetcher, HostsFromTheSettingsAreTheOnesReached) {
  testing::ensureOffscreenApplication();
  testing::TlsStandIn standIn(
      [](const TlsRequest& r) {
        if (r.target == "/to-cdn") return redirect("https://files.cdn.example/w");
        if (r.target == "/to-github") return redirect("https://github.com/w");
        return TlsAnswer::json("{}");
      },
      std::string::npos, {"hub.example", "files.cdn.example", "github.com"});
  // The certificate and the proxy admit all three hosts, so what is reached and what is refused
  // below depends on the fetcher's settings alone.
  testing::ConnectProxy proxy({"hub.example", "files.cdn.example", "github.com"}, standIn.port());
  testing::ThroughProxy through(proxy);
  LiveFetcher::Environment environment{
      {QSslCertificate(QByteArray::fromStdString(standIn.caCertificatePem()), QSsl::Pem)}};
  // The lists have to be filled in before the environment is moved into the fetcher. One host may
  // be fetched directly, and a redirect from it may lead to names under .cdn.example.
  environment.hosts.fetcher = {"hub.example"};
  environment.hosts.sites = {CommunityHosts::Site{{"hub.example"}, {".cdn.example"}}};
  LiveFetcher fetcher(std::move(environment));
  const auto get = [&fetcher](const std::string& url) {
    return testing::runTask(fetcher.fetch(QUrl(QString::fromStdString(url)), "GET", {}), testing::Waiting::throughout);
  };
  const auto cdn = std::get<FetchResponse>(get("https://hub.example/to-cdn"));
  EXPECT_EQ(cdn.status, 200);
  EXPECT_EQ(cdn.url.host().toStdString(), "files.cdn.example") << "the site's sub-domain from the settings";
  // The list from the settings replaces the built-in one instead of adding to it, so github.com is
  // refused as a redirect target, giving the 302, and as a direct address, giving the message.
  EXPECT_EQ(std::get<FetchResponse>(get("https://hub.example/to-github")).status, 302)
      << "a built-in host the settings left out";
  EXPECT_EQ(std::get<std::string>(get("https://github.com/w")), ImportError::hostNotAllowed("github.com").message());
  EXPECT_TRUE(proxy.refused().empty());
}

}  // namespace
}  // namespace brevanto
