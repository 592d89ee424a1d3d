#pragma once
// A machine whose every core is taken: one busy loop per core, each a child
// process in a session of its own at normal priority, so that the scheduler
// shares the cores between them and whatever else runs as it would between
// a user's own busy programs. The loops end with the object, and with this
// process however it ends (they are told to die with their parent).

#include <sys/types.h>

#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace larkpin::bench {

class BusyCores {
 public:
  static std::expected<BusyCores, std::string> start(unsigned loops);

  BusyCores(BusyCores&& other) noexcept;
  BusyCores& operator=(BusyCores&&) = delete;
  ~BusyCores();

  std::size_t loops() const { return children_.size(); }

 private:
  BusyCores() = default;
  void stop();
  std::vector<pid_t> children_;
};

enum class Load { Idle, AllCoresBusy };

// The busy loops a load asks for, one for each core the machine has; none
// when idle.
std::expected<std::optional<BusyCores>, std::string> busy_cores_for(Load load);
// "idle", or "busy x" and the number of loops.
std::string condition_name(const std::optional<BusyCores>& busy);

}  // namespace larkpin::bench
