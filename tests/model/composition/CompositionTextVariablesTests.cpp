// A page's words made into variables: elements holding only text are marked, loose
// text nodes wrapped, script strings that read as words asked of window.__bvT, and
// the declaration on the html tag gains the new variables after the page's own.
#include <gtest/gtest.h>

#include <string>

#include "foundation/Json.h"
#include "model/composition/CompositionCheck.h"
#include "model/composition/CompositionTextVariables.h"

namespace brevanto {
namespace {

namespace tv = CompositionTextVariables;

// The title reads as two capitalised words on purpose: the tests that count variables would come
// out one too high if text in the head were converted. htmlAttributes goes straight after "<html",
// so a caller has to begin it with a space.
std::string page(const std::string& body, const std::string& htmlAttributes = "") {
  return "<!doctype html><html" + htmlAttributes + "><head><title>Hi There</title></head><body>" + body +
         "</body></html>";
}

// Reading the list back through the lint, not by searching the text, also proves that the quoting
// and escaping of the written attribute can be undone.
std::vector<CompositionCheck::Variable> declared(const std::string& html) {
  return CompositionCheck::lint(html).variables;
}

// The variable must have a default and that default must be a JSON string, since
// get<std::string>() throws on another type. Callers check the number of variables first, so that
// the index they pass exists.
std::string defaultOf(const CompositionCheck::Variable& v) { return v.defaultValue->get().get<std::string>(); }

TEST(CompositionTextVariables, AnElementHoldingTextIsMarkedAndDeclared) {
  // The page keeps its entity as written, while the declared default is the decoded text: "Hello
  // &amp; welcome" in the markup becomes "Hello & welcome" in the list. The label comes from the
  // class, the id from a running count.
  const std::string out = tv::extract(page(R"(<h1 class="main-title">Hello &amp; welcome</h1>)"), tv::kAllPasses);
  EXPECT_NE(out.find(R"(<h1 class="main-title" data-var-text="text-1">Hello &amp; welcome</h1>)"), std::string::npos)
      << out;
  const auto vars = declared(out);
  ASSERT_EQ(vars.size(), 1u);
  EXPECT_EQ(vars[0].id, "text-1");
  EXPECT_EQ(vars[0].type, "string");
  EXPECT_EQ(vars[0].label, "Main title");
  EXPECT_EQ(defaultOf(vars[0]), "Hello & welcome");
  EXPECT_NE(out.find("<title>Hi There</title>"), std::string::npos) << "the title is never converted";

  // Upper-case tags, and letters before the body whose lower case is longer.
  const std::string upper = "<HTML><head><title>\u0130\u0130</title></head><BODY><P>Hello</P></BODY></HTML>";
  // U+0130 takes two bytes in UTF-8 and its full lower case takes three. With two of them in the
  // title, positions found in a lower-cased copy would lie two bytes too far on, and the mark
  // would be put in the wrong place. Comparing the whole output catches that. The P has neither id
  // nor class, so its label falls back to "Text 1".
  EXPECT_EQ(tv::extract(upper, tv::kElementPass),
            "<HTML data-composition-variables='[{\"default\":\"Hello\",\"id\":\"text-1\",\"label\":\"Text "
            "1\",\"type\":\"string\"}]'><head><title>\u0130\u0130</title></head><BODY><P "
            "data-var-text=\"text-1\">Hello</P></BODY></HTML>");
}

TEST(CompositionTextVariables, TextNodesAreWrappedWithTheirWhiteSpaceLeftOutside) {
  // With this pass alone the words of a mixed paragraph are converted one node at a time: "Price "
  // and "Ten" become two variables. The space after Price stays between the wrapper and the b tag,
  // so the line looks the same when the variable's value changes.
  const std::string out = tv::extract(page("<p>Price <b>Ten</b></p><div>\n   Big news\n  </div>"), tv::kTextNodePass);
  EXPECT_NE(out.find(R"(<p><bv-text data-var-text="text-1">Price</bv-text> <b>)"), std::string::npos) << out;
  EXPECT_NE(out.find(R"(<b><bv-text data-var-text="text-2">Ten</bv-text></b>)"), std::string::npos) << out;
  EXPECT_NE(out.find("<div>\n   <bv-text data-var-text=\"text-3\">Big news</bv-text>\n  </div>"), std::string::npos)
      << out;
  const auto vars = declared(out);
  ASSERT_EQ(vars.size(), 3u);
  EXPECT_EQ(vars[0].label, "Text 1");
  EXPECT_EQ(defaultOf(vars[2]), "Big news");
}

TEST(CompositionTextVariables, ScriptStringsThatReadAsWordsAreAskedOfThePage) {
  const std::string script =
      "<script>el.textContent = 'Hello World'; document.querySelector('Hello World');"
      " const o = {'Hello World': 1}; t.textContent = \"Thirty characters of words ok\";</script>";
  const std::string out = tv::extract(page("<div id=\"x\"></div>" + script), tv::kAllPasses);
  EXPECT_NE(out.find(R"(el.textContent = (window.__bvT?.("text-1") ?? 'Hello World');)"), std::string::npos) << out;
  EXPECT_NE(out.find("querySelector('Hello World')"), std::string::npos) << "a selector stays";
  EXPECT_NE(out.find("{'Hello World': 1}"), std::string::npos) << "an object key stays";
  const auto vars = declared(out);
  // The script holds four quoted texts that read as words, but only the two assigned to
  // textContent count. The selector and the object key have the same words as the first, so the
  // place of a string decides, not its content.
  ASSERT_EQ(vars.size(), 2u);
  EXPECT_EQ(vars[0].label, "Hello World");
  // The text has 29 characters. The label keeps the first 24, up to "wor", and adds an ellipsis,
  // while the default keeps the whole text, since that is what the page shows.
  EXPECT_EQ(vars[1].label, "Thirty characters of wor\u2026");
  EXPECT_EQ(defaultOf(vars[1]), "Thirty characters of words ok");

  // The passes are bits joined with |. With the script bit left out nothing here qualifies, and
  // the page comes back byte for byte, without even an empty declaration on the html tag.
  EXPECT_EQ(tv::extract(page("<div></div>" + script), tv::kElementPass | tv::kTextNodePass),
            page("<div></div>" + script))
      << "script strings only with their pass";
}

TEST(CompositionTextVariables, DisplayTextAndLabels) {
  const struct {
    const char* text;
    bool display;
  } texts[] = {{"fooBar", false}, {"Hello.world", false}, {"Size 12 px", false}, {"A", false},
               {"Hello", true},   {"12px Arial", true},   {"a(b) Word", false},  {" Hello", false}};
  // A leading space is enough to fail, so text has to be trimmed before it is asked about. A digit
  // in front does not rule a text out: "12px Arial" passes.
  for (const auto& c : texts) EXPECT_EQ(tv::isDisplayText(c.text), c.display) << c.text;
  // The limit is 160 characters: the A with 160 more makes 161 and fails, with 159 more it makes
  // 160 and passes.
  EXPECT_FALSE(tv::isDisplayText("A" + std::string(160, 'b')));
  EXPECT_TRUE(tv::isDisplayText("A" + std::string(159, 'b')));

  const struct {
    const char* tag;
    std::optional<std::string> label;
  } tags[] = {{R"(<h1 class="main-title">)", "Main title"},
              {R"(<p id="heroSubHeading" class="x">)", "Hero sub heading"},
              {R"( class="txt-headline big")", "Headline"},
              {R"(<i id="x">)", "X"},
              {R"(<i id="123">)", std::nullopt},
              {R"(<i class="   ">)", std::nullopt},
              {R"(<i>)", std::nullopt}};
  // The words of an id or class are split at hyphens and at inner capitals, and only the first
  // gets a capital. Of "txt-headline big" only the first class counts, and its txt prefix goes. A
  // name of digits or blanks gives no label, which leaves the caller to number one itself.
  for (const auto& c : tags) EXPECT_EQ(tv::label(c.tag), c.label) << c.tag;
}

TEST(CompositionTextVariables, LabelsStayApartAndAtMostFortyAreAdded) {
  const std::string twice = tv::extract(page(R"(<h2 class="headline">One</h2><h2 class="headline">Two</h2>)"), 1);
  const auto vars = declared(twice);
  ASSERT_EQ(vars.size(), 2u);
  // Both headings have the class "headline". The second gets a number, so that two variables can
  // be told apart in a list of labels.
  EXPECT_EQ(vars[1].label, "Headline 2");

  std::string many;
  // One paragraph more than the limit. Since the last is the one left alone, the forty places are
  // given out in page order.
  for (int i = 1; i <= 41; ++i) many += "<p>Word " + std::to_string(i) + "</p>";
  const std::string out = tv::extract(page(many), tv::kAllPasses);
  EXPECT_EQ(declared(out).size(), 40u);
  EXPECT_NE(out.find("<p>Word 41</p>"), std::string::npos) << "the 41st is left as it was";
}

TEST(CompositionTextVariables, TheDeclarationGrowsOnTheHtmlTag) {
  const std::string own = R"([{"id":"accent","type":"color","label":"Accent","default":"#ff0000"}])";
  // On the root element: the html tag gets the whole list, the root keeps its own.
  const std::string onRoot = page(R"(<div data-composition-id="c" data-composition-variables=')" + own +
                                  R"('><span class="name">Ann's</span></div>)");
  // The lint has to find the page's own variable first and the new one after it. The root's
  // attribute is compared as text below, because it must stay exactly as it was.
  const std::string out = tv::extract(onRoot, tv::kAllPasses);
  const auto vars = declared(out);
  ASSERT_EQ(vars.size(), 2u);
  EXPECT_EQ(vars[0].id, "accent");
  EXPECT_EQ(vars[1].id, "text-1");
  EXPECT_EQ(defaultOf(vars[1]), "Ann's");
  EXPECT_NE(out.find("data-composition-variables='" + own + "'><span"), std::string::npos) << out;
  EXPECT_NE(out.find("Ann&#39;s"), std::string::npos) << "an apostrophe cannot end the attribute: " << out;

  // On the html tag: replaced, not repeated.
  const std::string onHtml =
      tv::extract(page("<p>Hello</p>", " lang=\"en\" data-composition-variables='" + own + "'"), 7);
  // The first and the last find agree only when the attribute occurs once or not at all, and the
  // two variables read on the next line rule out the second.
  EXPECT_EQ(onHtml.find("data-composition-variables"), onHtml.rfind("data-composition-variables"));
  EXPECT_EQ(declared(onHtml).size(), 2u);
}

TEST(CompositionTextVariables, PagesItCannotWorkOnComeBackUnchanged) {
  const std::string cases[] = {
      "<body><p>Hello</p></body>",                                                  // no html tag
      page("<p>Hello</p>", " data-composition-variables='{\"not\":1}'"),            // not a list of variables
      "<html><p>Hello</p></html>",                                                  // no body
      page("<p>-</p><p> &nbsp; </p><style>p{}</style><textarea>Words</textarea>"),  // nothing qualifies
      page(R"(<h1 data-var-text="t">Hello</h1>)"),                                  // already marked
      page("<script>var a = 1;</script>Words after a script"),
  };
  // Comparing whole pages also shows that no declaration was added. A page whose own declaration
  // is not a list is left alone entirely, for there is nothing the new variables could be appended
  // to.
  for (const std::string& c : cases) EXPECT_EQ(tv::extract(c, tv::kAllPasses), c) << c;
  // "Hello " belongs to an element that already has a variable, so wrapping it would give the same
  // words two. The 12 in the b element does not qualify by itself, which makes the expected count
  // zero.
  const std::string marked = page(R"(<div data-var-text="t">Hello <b>12</b></div>)");
  EXPECT_EQ(declared(tv::extract(marked, tv::kTextNodePass)).size(), 0u)
      << "the text right after a marked opening tag is not converted again";
  EXPECT_EQ(tv::extract(page("<p>Hello</p>"), 0), page("<p>Hello</p>"));
}

}  // namespace
}  // namespace brevanto
