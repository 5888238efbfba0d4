#pragma once
// A scripted `zelvora` page object on the recording fake page (fake_page.hpp), for the tests of
// everything that talks to the host page through HostPage: the song clock, the flags and
// texts the page answers, and HostActions sent to the callbacks the game bound.
//
//   test::FakeHostPage host;
//   tree.set_page(&host.page());
//   host.set_song_time(12.5).set_audio_running(true);
//   ... the scene binds its callback ...
//   host.send({"settings", "{\"touch\":true}"});
//   EXPECT_EQ(host.music_started(), std::vector<std::string>{"heat_sao_bento"});
//
// Unscripted members answer as a page without them would (undefined); the song clock answers
// 0 and audioRunning() false until set.
#include <optional>
#include <string>
#include <vector>

#include "session/host_page.hpp"
#include "support/fake_page.hpp"

namespace zel::test {

class FakeHostPage {
 public:
  FakeHostPage();

  FakePage& page() { return _page; }
  FakePageObject& zelvora() { return *_page.find_object(HostPage::OBJECT); }
  // The typed view the game would take of this page.
  HostPage host() { return *HostPage::find(_page); }

  FakeHostPage& set_song_time(double seconds);
  FakeHostPage& set_audio_running(bool running);
  FakeHostPage& set_latency(double seconds);
  // Any other member: a method answering `value`, or a property holding it.
  FakeHostPage& answer(std::string method, PageValue value);
  FakeHostPage& set_property(std::string property, PageValue value);

  // The page calling every callback bound to `zelvora` with the action; how many were called.
  int send(const HostAction& action);
  // The beat map ids given to startMusic, in order.
  std::vector<std::string> music_started() const;
  // Texts handed to the page's method, in order (telemetry reports, ...).
  std::vector<std::string> texts_sent(std::string_view method) const;

 private:
  FakePage _page;
};

}  // namespace zel::test
