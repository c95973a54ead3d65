// The exception base of the library.  Every class carries a stable class
// name, which error lines show beside the message ("... (EReadIFACE)").
// No exception ever leaves an exported function; the boundary maps them to
// integer codes.
#pragma once
#include <exception>
#include <string>

class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& Message() const { return message_; }
  virtual const char* ClassName() const { return "Exception"; }

 private:
  std::string message_;
};

// Declares an exception class that only adds its stable name.
#define ZV_DECLARE_EXCEPTION(Name, Base)                        \
  class Name : public Base {                                    \
   public:                                                      \
    using Base::Base;                                           \
    const char* ClassName() const override { return #Name; }    \
  }

// A text that does not convert to the number or date it should hold.
ZV_DECLARE_EXCEPTION(EConvertError, Exception);
// A silent stop of the running operation (user abort).
ZV_DECLARE_EXCEPTION(EAbort, Exception);

// Class name of any exception, for error lines: ours give theirs, a standard
// exception counts as "Exception".
inline const char* ExceptionClassName(const std::exception& e) {
  if (auto* z = dynamic_cast<const Exception*>(&e)) return z->ClassName();
  return "Exception";
}
