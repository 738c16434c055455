// Handles that hold one host process across snapshots of the process table.
//
// A pidfd tells the process's real user and whether it still runs; its open
// /proc/PID/comm reads its command. Both stay bound to the process they were
// opened for, whichever process takes its pid after it ends, so what is read
// through them is never another process that reuses the pid:
//
//   HeldProcess held;
//   if (HeldProcess::Supported() && held.Open(pid, "/proc/1234/comm")) {
//     ... read the rest of the process by its pid ...
//     uint32_t uid;
//     if (held.RealUser(&uid)) ... it ran all along: what was read is its own ...
//   }
//
// Host code of the platform only.
#ifndef TARVELLE_PLATFORM_HOST_PROCESS_HANDLE_H_
#define TARVELLE_PLATFORM_HOST_PROCESS_HANDLE_H_

#include <cstdint>
#include <string>

namespace tarvelle::platform {

class HeldProcess {
 public:
  HeldProcess() = default;
  HeldProcess(HeldProcess&& other) noexcept;
  HeldProcess& operator=(HeldProcess&& other) noexcept;
  HeldProcess(const HeldProcess&) = delete;
  HeldProcess& operator=(const HeldProcess&) = delete;
  ~HeldProcess() { Close(); }

  // Whether the host tells a pidfd's user (Linux 6.13 on); asked once.
  static bool Supported();

  // Holds the process that has pid now, with comm_path its /proc/PID/comm.
  // False, holding nothing, when it has ended or a handle cannot be had
  // (no descriptors left).
  bool Open(int32_t pid, const char* comm_path);
  void Close();

  // Its real user's id, as /proc/PID/status shows it. False once it has
  // ended (been reaped): then nothing read about its pid since Open is known
  // to be its own. A true result means it ran from Open until now.
  bool RealUser(uint32_t* uid) const;

  // Its command as /proc/PID/stat shows it, cut to kMaxCommand. False once
  // it has ended.
  bool ReadCommand(std::string* command) const;

 private:
  int pidfd_ = -1;
  int comm_ = -1;
};

}  // namespace tarvelle::platform

#endif  // TARVELLE_PLATFORM_HOST_PROCESS_HANDLE_H_
