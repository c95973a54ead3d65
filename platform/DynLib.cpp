#include "platform/DynLib.h"

#include <dlfcn.h>

namespace platform {

DynLib& DynLib::operator=(DynLib&& other) noexcept {
  if (this != &other) {
    Close();
    handle_ = other.handle_;
    other.handle_ = nullptr;
    lastError_ = std::move(other.lastError_);
  }
  return *this;
}

bool DynLib::Open(const std::string& fileName) {
  Close();
  lastError_.clear();
  // dlopen of an empty name would hand out the program itself.
  if (fileName.empty()) {
    lastError_ = "no library name";
    return false;
  }
  // RTLD_LOCAL keeps the library's symbols from resolving anybody else's.
  handle_ = ::dlopen(fileName.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    const char* why = ::dlerror();
    lastError_ = why ? why : "cannot load " + fileName;
    return false;
  }
  return true;
}

void DynLib::Close() {
  if (handle_) ::dlclose(handle_);
  handle_ = nullptr;
}

void* DynLib::Symbol(const char* name) const {
  if (!handle_ || !name) return nullptr;
  return ::dlsym(handle_, name);
}

}  // namespace platform
