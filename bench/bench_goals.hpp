#pragma once
// A benchmark's printed goals. Each figure that has a goal is printed with mark(met): a
// missed goal reads ", MISSED" on its line, and the benchmark then exits non-zero, so that
// a run that misses its goal cannot pass for one that met it.
namespace tessaly::bench {

class Goals {
 public:
  // "" when the goal is met, ", MISSED" when not (and the miss is remembered).
  const char* mark(bool met) {
    if (!met) ++missed_;
    return met ? "" : ", MISSED";
  }
  int missed() const { return missed_; }
  // 0 when every goal was met and `ok` (the benchmark's own checks) holds, else 1.
  int exitCode(bool ok = true) const { return ok && missed_ == 0 ? 0 : 1; }

 private:
  int missed_ = 0;
};

}  // namespace tessaly::bench
