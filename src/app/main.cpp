// The zelvora executable. It loads every packaged data set the
// game stands on, checks each one and reports on the console (app/data_check.hpp), then runs
// the game's frame loop from its start scene (app/game_loop.hpp). The exit status is the one
// the game quit with, else non-zero when any data set fails to load or to validate.
#include <string>
#include <vector>

#include "app/data_check.hpp"
#include "app/game_loop.hpp"
#include "engine/platform/user_args.hpp"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  zel::set_user_args(args);
  bool ok = zel::app::check_data();
  int status = zel::run_game_loop(args);
  return status != 0 ? status : (ok ? 0 : 1);
}
