/*
 * Feeds raw bytes to HTTPRequestParser and compares its decision with the expected outcome, then
 * checks the exact bytes that HTTPResponse writes. A message goes to parse whole, or through
 * parseInSteps, which grows one buffer and hands the same parser everything received so far. A
 * request outcome carries the parsed parts, a rejection carries the reply to send. The body limit
 * comes from http_limits but is also spelled out as 8388608 in the wire texts, so both must change
 * together.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "assistant/server/HttpMessage.h"
#include "foundation/Json.h"

namespace brevanto {
namespace {

using Outcome = HTTPRequestParser::Outcome;

// The parser fed the bytes in pieces of `step`, as reads would bring them.
HTTPRequestParser::Result parseInSteps(const std::string& bytes, std::size_t step) {
  HTTPRequestParser parser;
  std::string buffer;
  HTTPRequestParser::Result result;
  for (std::size_t at = 0; at < bytes.size(); at += step) {
    buffer.append(bytes, at, step);
    result = parser.parse(buffer);
    if (result.outcome != Outcome::incomplete) {
      // With step 3 and 10 bytes the pieces start at 0, 3, 6 and 9, and only 9 + 3 reaches 10, so
      // a decision at an earlier piece fails here.
      EXPECT_GE(at + step, bytes.size()) << "decided before the last byte came";
      return result;
    }
  }
  return result;
}

TEST(HttpMessage, AnyWayOfSplittingTheBytesGivesTheSameRequest) {
  // Two spaces follow POST, the last of two toolsets values wins, %41%20b decodes to "A b", and
  // flag has no equals sign and gets an empty value. Content-Length is 11, the size of "hello
  // world".
  const std::string wire =
      "POST  /tools/echo?toolsets=edit&toolsets=media&x=%41%20b&flag HTTP/1.1\r\n"
      "Host: 127.0.0.1:7879\r\nX-Note: a: b\r\nno colon here\r\nX-Note: \t second \t\r\n"
      "Content-Length: 11\r\n\r\nhello world";
  for (const std::size_t step : {std::size_t{1}, std::size_t{3}, std::size_t{17}, wire.size()}) {
    SCOPED_TRACE(step);
    const auto result = parseInSteps(wire, step);
    ASSERT_EQ(result.outcome, Outcome::request);
    const HTTPRequest& r = *result.request;
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, "/tools/echo");
    EXPECT_EQ(r.query,
              (std::map<std::string, std::string, std::less<>>{{"toolsets", "media"}, {"x", "A b"}, {"flag", ""}}));
    EXPECT_EQ(r.header("x-note"), "second") << "a later header replaces an earlier one";
    EXPECT_EQ(r.header("host"), "127.0.0.1:7879");
    EXPECT_EQ(r.headers.size(), 3U) << "a line without a colon is skipped";
    EXPECT_EQ(r.body, "hello world");
  }
  // Only the first colon splits a header line, so the value keeps its own.
  const auto colon = parseInSteps("GET / HTTP/1.1\r\nX-Note: a: b\r\n\r\n", 5);
  EXPECT_EQ(colon.request->header("x-note"), "a: b");
}

TEST(HttpMessage, TargetsAndQueries) {
  struct Case {
    std::string target, path;
    std::map<std::string, std::string, std::less<>> query;
  };
  // An empty piece between two ampersands is skipped, and a target without a path gets "/". A bad
  // escape such as %zz or a raw angle bracket leaves the query empty, but the request itself still
  // stands.
  const Case cases[] = {
      {"/tools?", "/tools", {}},
      {"/mcp/abc?toolsets=,", "/mcp/abc", {{"toolsets", ","}}},
      {"/a?b=1&&c", "/a", {{"b", "1"}, {"c", ""}}},
      {"/a?b=%zz", "/a", {}},
      {"/a?b=<x>", "/a", {}},
      {"?", "/", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    HTTPRequestParser parser;
    const auto result = parser.parse("GET " + c.target + " HTTP/1.1\r\n\r\n");
    ASSERT_EQ(result.outcome, Outcome::request);
    EXPECT_EQ(result.request->path, c.path);
    EXPECT_EQ(result.request->query, c.query);
  }
}

TEST(HttpMessage, WhatClosesWithoutAReplyAndWhatIsRefused) {
  struct Case {
    std::string name, wire;
    Outcome outcome;
  };
  const std::string bigHead = "GET / HTTP/1.1\r\nX-Pad: " + std::string(http_limits::head, 'a') + "\r\n\r\n";
  // 8388609 is one byte over the body limit. Repeated lengths pass only when they agree, and
  // chunked coding is found whatever its letter case and outranks a length. The one-word line
  // stays incomplete although a blank line has arrived.
  const Case cases[] = {
      {"length over the body limit", "POST /mcp HTTP/1.1\r\nContent-Length: 8388609\r\n\r\n", Outcome::malformed},
      {"negative length", "POST /mcp HTTP/1.1\r\nContent-Length: -1\r\n\r\n", Outcome::malformed},
      {"length that is no number", "POST /mcp HTTP/1.1\r\nContent-Length: 5x\r\n\r\n", Outcome::malformed},
      {"empty length", "POST /mcp HTTP/1.1\r\nContent-Length:\r\n\r\n", Outcome::malformed},
      {"huge length", "POST /mcp HTTP/1.1\r\nContent-Length: 99999999999999999999999\r\n\r\n", Outcome::malformed},
      {"two lengths that disagree", "POST /mcp HTTP/1.1\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\nabc",
       Outcome::malformed},
      {"two lengths that agree", "POST /mcp HTTP/1.1\r\nContent-Length: 3\r\ncontent-length: 3\r\n\r\nabc",
       Outcome::request},
      {"a plus sign", "POST /mcp HTTP/1.1\r\nContent-Length: +3\r\n\r\nabc", Outcome::request},
      {"chunked beside a length", "POST /mcp HTTP/1.1\r\nTransfer-Encoding: gzip, Chunked\r\nContent-Length: 3\r\n\r\n",
       Outcome::rejected},
      {"a head over the limit", bigHead, Outcome::malformed},
      {"a blank line never coming", "GET / HTTP/1.1\r\nX-Pad: " + std::string(http_limits::head + 8, 'a'),
       Outcome::malformed},
      {"a one-word request line", "HELLO\r\n\r\nmore bytes\r\n\r\n", Outcome::incomplete},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HTTPRequestParser parser;
    const auto result = parser.parse(c.wire);
    EXPECT_EQ(result.outcome, c.outcome);
    if (c.outcome == Outcome::rejected) {
      EXPECT_EQ(result.rejection->status, 411);
      EXPECT_EQ(Json::parse(result.rejection->body),
                Json({{"error", "chunked request bodies aren't supported; send Content-Length"}}));
    }
  }
}

TEST(HttpMessage, TheLargestBodyAfterAFullHeadIsAnswered) {
  std::string wire = "POST /mcp HTTP/1.1\r\nX-Pad: ";
  const std::string tail = "\r\nContent-Length: 8388608";
  // The prefix is 27 bytes and the tail 25, so the padding is the head limit less 52 and the head
  // fills its limit exactly, not counting the 4 bytes that close it. Those 4 and a full body must
  // add up to http_limits::buffer.
  wire += std::string(http_limits::head - wire.size() - tail.size(), 'p') + tail + "\r\n\r\n";
  wire += std::string(http_limits::body, 'b');
  ASSERT_EQ(wire.size(), http_limits::buffer);
  const auto result = parseInSteps(wire, http_limits::readChunk);
  ASSERT_EQ(result.outcome, Outcome::request);
  EXPECT_EQ(result.request->body.size(), http_limits::body);
}

TEST(HttpMessage, RepliesOnTheWire) {
  EXPECT_EQ(HTTPResponse::text("", 202).serialized(),
            "HTTP/1.1 202 Accepted\r\nContent-Type: text/plain\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(HTTPResponse::text("Method Not Allowed", 405).serialized(),
            "HTTP/1.1 405 Method Not Allowed\r\nContent-Type: text/plain\r\nContent-Length: 18\r\nConnection: "
            "close\r\nAllow: POST\r\n\r\nMethod Not Allowed");
  // 299 has no reason phrase of its own and falls back to OK. The body is 11 bytes, its slash left
  // unescaped.
  EXPECT_EQ(HTTPResponse::json({{"a", "x/y"}}, 299).serialized(),
            "HTTP/1.1 299 OK\r\nContent-Type: application/json\r\nContent-Length: 11\r\nConnection: "
            "close\r\n\r\n{\"a\":\"x/y\"}");
  // JSON can't express NaN, so the reply asked for as 200 turns into a 500 with a fixed body that
  // is valid JSON.
  const auto broken = HTTPResponse::json({{"n", std::numeric_limits<double>::quiet_NaN()}}, 200);
  EXPECT_EQ(broken.status, 500);
  EXPECT_EQ(Json::parse(broken.body),
            Json({{"ok", false}, {"text", "Brevanto made a reply it couldn't send as JSON (a bug, logged)."}}));
}

}  // namespace
}  // namespace brevanto
