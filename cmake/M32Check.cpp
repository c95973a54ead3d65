// Compiled with -m32 at configure time: a 32-bit C++ compiler, standard
// library and threads that link, or no 32-bit sub-build.
#include <string>
#include <thread>

static_assert(sizeof(void*) == 4, "a 32-bit target");

int main() {
  std::string text("32");
  std::thread t([&text] { text += "-bit"; });
  t.join();
  return text.size() == 6 ? 0 : 1;
}
