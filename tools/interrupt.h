// Interrupts from the terminal (SIGINT, SIGTERM) for a command that runs
// until it is stopped, such as following a log.
//
//   InterruptWatch watch;
//   while (!watch.interrupted()) {
//     Poll();
//     watch.Wait(500);
//   }
#ifndef TARVELLE_TOOLS_INTERRUPT_H_
#define TARVELLE_TOOLS_INTERRUPT_H_

namespace tarvelle::platform {

// While one lives, SIGINT and SIGTERM only set its flag; the handlers that
// were there before come back when it is destroyed. One at a time.
class InterruptWatch {
 public:
  InterruptWatch();
  InterruptWatch(const InterruptWatch&) = delete;
  InterruptWatch& operator=(const InterruptWatch&) = delete;
  ~InterruptWatch();

  // True once a signal came.
  bool interrupted() const;
  // Sleeps for milliseconds, or less when a signal comes. Returns
  // interrupted().
  bool Wait(int milliseconds) const;
};

}  // namespace tarvelle::platform

#endif  // TARVELLE_TOOLS_INTERRUPT_H_
