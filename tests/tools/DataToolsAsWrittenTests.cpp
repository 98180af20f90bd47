// The data tools held to what they say of themselves: the name a downloaded
// dataset takes from its link, and the words their parameters are declared with.
#include <gtest/gtest.h>

#include <QSslCertificate>
#include <QSslConfiguration>

#include "ToolsFixture.h"
#include "support/TlsStandIn.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;

// Runs add_dataset against a local TLS server and reads parameter descriptions from the registry.
// SetUp gives the host a support folder under the test's own directory, where added datasets are
// kept. The download test needs the server's certificate authority in Qt's default TLS
// configuration before its first call, and puts the earlier configuration back afterwards.
class DataToolsAsWritten : public testing::ToolsTest {
 protected:
  void SetUp() override {
    ToolsTest::SetUp();
    host.support = dir / "support";
    fs::create_directories(host.support);
  }
};

TEST_F(DataToolsAsWritten, ADownloadIsNamedByTheLinksLastPathComponent) {
  testing::TlsStandIn server([](const testing::TlsRequest&) {
    testing::TlsAnswer a;
    a.body = "City,Visitors\nOslo,12\nLima,30\n";
    return a;
  });
  const QSslConfiguration original = QSslConfiguration::defaultConfiguration();
  QSslConfiguration tls = original;
  tls.addCaCertificates(QSslCertificate::fromData(QByteArray::fromStdString(server.caCertificatePem())));
  // The default configuration is shared by the whole process, so the copy taken above is what the
  // test sets again after its last download.
  QSslConfiguration::setDefaultConfiguration(tls);
  // Query, extension and trailing slashes don't count towards the name: "/exports/" gives
  // "exports". With no component left, as for "/", a fixed name is used.
  const struct {
    std::string path;
    std::string name;
  } rows[] = {
      {"/exports/visits.csv", "visits"}, {"/exports/visits.csv?x=1", "visits"},
      {"/exports/", "exports"},          {"/exports/visits.csv//", "visits"},
      {"/", "Downloaded data"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    const ToolResult r = call("add_dataset", {{"url", server.address(row.path)}}, ToolCallContext::assistant());
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(r.structured->at("name"), row.name);
  }
  QSslConfiguration::setDefaultConfiguration(original);
}

TEST_F(DataToolsAsWritten, ParametersAreDescribedAsWritten) {
  const struct {
    std::string tool, parameter, text;
  } rows[] = {
      {"data_story", "voice", "Voice id (voiceover_options)"},
  };
  for (const auto& row : rows) {
    const AgentTool* tool = registry().tool(row.tool);
    ASSERT_TRUE(tool) << row.tool;
    const ToolParameter* parameter = tool->parameter(row.parameter);
    // Asserted before the text is read, because the next line dereferences the pointer.
    ASSERT_TRUE(parameter) << row.tool << " " << row.parameter;
    EXPECT_EQ(parameter->text, row.text) << row.tool << " " << row.parameter;
  }
}

}  // namespace
}  // namespace brevanto
