/*
 * Scripts one page object on the recording fake page, so a test sets what the host answers and
 * later reads what it was sent. The song, audio and latency setters go through answer() and return
 * the fixture for chaining; texts_sent() filters the page's call log.
 */
#include "support/fake_host_page.hpp"

namespace zel::test {

FakeHostPage::FakeHostPage() {
  // The object must exist before the setters run, since zelvora() dereferences the lookup.
  _page.add_object(std::string(HostPage::OBJECT));
  set_song_time(0.0);
  set_audio_running(false);
}

FakeHostPage& FakeHostPage::set_song_time(double seconds) { return answer("songTime", seconds); }
FakeHostPage& FakeHostPage::set_audio_running(bool running) { return answer("audioRunning", running); }
FakeHostPage& FakeHostPage::set_latency(double seconds) { return answer("latency", seconds); }

FakeHostPage& FakeHostPage::answer(std::string method, PageValue value) {
  zelvora().method(std::move(method), std::move(value));
  return *this;
}

FakeHostPage& FakeHostPage::set_property(std::string property, PageValue value) {
  zelvora().property(std::move(property), std::move(value));
  return *this;
}

int FakeHostPage::send(const HostAction& action) { return _page.send(HostPage::OBJECT, action.to_args()); }

std::vector<std::string> FakeHostPage::music_started() const { return texts_sent("startMusic"); }

std::vector<std::string> FakeHostPage::texts_sent(std::string_view method) const {
  std::vector<std::string> out;
  for (const PageCall& c : _page.calls_to(HostPage::OBJECT, method)) {
    // The log also holds property reads and writes under the same member name, and a call without
    // arguments has no text.
    if (c.kind == PageCall::Kind::Call && !c.args.empty()) out.push_back(c.args[0].value().text());
  }
  return out;
}

}  // namespace zel::test
