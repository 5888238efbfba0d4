// Opening links: only http and https addresses reach the opener (a fake one here), everything
// else is refused with one console line; the web build's opener asks the page for a new tab
// with the address as a JSON text.
#include <gtest/gtest.h>

#include "core/console.hpp"
#include "engine/ui/url_opener.hpp"
#include "support/fake_page.hpp"

namespace zel {
namespace {

// Records each address before answering with works, so a test can tell an address that was handed
// over and failed from one that was never handed over.
class FakeOpener : public UrlOpener {
 public:
  bool open(const std::string& address) override {
    opened.push_back(address);
    return works;
  }
  std::vector<std::string> opened;
  bool works = true;
};

struct UrlCase {
  const char* name;
  const char* address;
  // Both the expected status and whether the address may reach the opener; a refused one must also
  // leave exactly one warning.
  bool opens;
};

class OpenUrl : public ::testing::TestWithParam<UrlCase> {};

TEST_P(OpenUrl, HandsOnlyWebAddressesToTheOpener) {
  const UrlCase& c = GetParam();
  FakeOpener opener;
  console::Capture log;
  const Status st = open_url(c.address, opener);
  EXPECT_EQ(st.ok, c.opens) << st.error;
  if (c.opens) {
    // Handed over once and unchanged: even the capitals of the HTTPS case arrive as written.
    EXPECT_EQ(opener.opened, std::vector<std::string>{c.address});
    EXPECT_TRUE(log.lines().empty());
  } else {
    EXPECT_TRUE(opener.opened.empty());
    ASSERT_EQ(log.warnings().size(), 1u);
    EXPECT_TRUE(log.contains("open_url"));
    EXPECT_EQ(log.lines()[0].find('\n'), std::string::npos);  // the address cannot forge a line
  }
}

// Schemes ignore case, so the capitals pass. The NoHost case leaves the host between the second
// and third slash empty, and %zz lacks the two hex digits an escape needs. The names become test
// names, so they must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, OpenUrl,
    ::testing::Values(UrlCase{"Http", "http://zelvora.example", true},
                      UrlCase{"HttpsWithPathQueryAndFragment", "https://zelvora.example/creditos?a=1&b=2#fim", true},
                      UrlCase{"SchemeInCapitalsAndAnEscape", "HTTPS://ZELVORA.EXAMPLE/a%20b", true},
                      UrlCase{"File", "file:///etc/passwd", false},
                      UrlCase{"JavaScript", "javascript:alert(1)", false},
                      UrlCase{"ShellCommandInBackQuotes", "https://zelvora.example/`rm -rf ~`", false},
                      UrlCase{"ShellCommandAfterAQuote", "http://zelvora.example/\"; rm -rf ~; echo \"", false},
                      UrlCase{"LineBreakInside", "https://zelvora.example/\nrm -rf ~", false},
                      UrlCase{"Empty", "", false},
                      UrlCase{"NoHost", "https:///etc/passwd", false},
                      UrlCase{"SchemeOnly", "https://", false},
                      UrlCase{"OtherScheme", "ftp://zelvora.example", false},
                      UrlCase{"BrokenEscape", "https://zelvora.example/%zz", false},
                      UrlCase{"SchemeNotAtTheStart", " https://zelvora.example", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OpenUrl, AFailingOpenerIsAnError) {
  FakeOpener opener;
  opener.works = false;
  // The same kind of address passes in the table, so the failure comes from the opener's false,
  // which must turn into an error text.
  const Status st = open_url("https://zelvora.example", opener);
  EXPECT_FALSE(st.ok);
  EXPECT_FALSE(st.error.empty());
}

TEST(OpenUrl, ThePageOpensANewTabWithTheAddressAsData) {
  test::FakePage page;
  std::vector<std::string> snippets;
  page.on_eval([&](std::string_view s) {
    // Copied, because the view need not stay valid after the call.
    snippets.emplace_back(s);
    return PageValue(true);
  });
  PageUrlOpener opener(page);
  ASSERT_TRUE(open_url("https://zelvora.example/it's", opener).ok);
  ASSERT_EQ(snippets.size(), 1u);
  // The apostrophe arrives as it is inside double quotes, where it cannot end the string.
  EXPECT_NE(snippets[0].find("window.open(\"https://zelvora.example/it's\", \"_blank\""), std::string::npos) << snippets[0];
  // A page that refuses (a blocked pop-up throws) is a failure.
  page.on_eval([](std::string_view) { return PageValue(); });
  // An empty result, unlike the true above, counts as not opened, and open_url reports that as an
  // error.
  EXPECT_FALSE(open_url("https://zelvora.example", opener).ok);
}

}  // namespace
}  // namespace zel
