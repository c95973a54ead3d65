// A dynamically loaded library: opened by file name on the library search
// path, its symbols looked up by name.  Whatever is missing answers null,
// so callers can treat an absent library and an absent entry alike.
#pragma once
#include <string>

namespace platform {

class DynLib {
 public:
  DynLib() = default;
  // Opens the library at once; see Open.
  explicit DynLib(const std::string& fileName) { Open(fileName); }
  ~DynLib() { Close(); }
  DynLib(const DynLib&) = delete;
  DynLib& operator=(const DynLib&) = delete;
  DynLib(DynLib&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
  DynLib& operator=(DynLib&& other) noexcept;

  // Opens the library (a name without "/" is searched on the library search
  // path), closing one opened before.  False when it cannot be loaded; the
  // reason is then in LastError().
  bool Open(const std::string& fileName);
  void Close();
  bool IsOpen() const { return handle_ != nullptr; }

  // Address of the symbol, or null when it is missing or no library is open.
  void* Symbol(const char* name) const;
  // The symbol as a function pointer of type F, or null.
  template <class F>
  F Function(const char* name) const {
    return reinterpret_cast<F>(Symbol(name));
  }

  // Why the last Open failed (empty after a successful one).
  const std::string& LastError() const { return lastError_; }

 private:
  void* handle_ = nullptr;
  std::string lastError_;
};

}  // namespace platform
