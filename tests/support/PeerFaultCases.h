// The faults of the pseudo-terminal peer as a host on the line sees them:
// one table for every user of the peer (the scripted controller, the
// simulated controller), run by a plain client on the terminal.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tools/PtyPeer.h"

namespace testsupport {

// What the client sees after writing one line.
enum class PeerSees {
  Reply,     // these bytes
  InPieces,  // these bytes, the first read holding no more than a piece of them
  Late,      // nothing while the peer holds the answer back, then these bytes
  Nothing,   // no answer: the peer read the line and sent nothing
  BacksUp,   // the line is read no more: the client's output backs up
  HangUp,    // the line hangs up
};

struct PeerExchange {
  std::string line;  // written with a CR
  PeerSees sees;
  std::string bytes;
};

struct PeerFaultCase {
  const char* name;
  simctl::PeerFaults faults;
  std::vector<std::string> options;  // the same faults on the simulated controller's command line
  std::vector<PeerExchange> exchanges;
};

// The lines of the table and their answers, as the simulated controller of
// model "zv4" gives them; a scripted controller answers them alike.
inline const char* const kPeerLines[][2] = {{"?ver", "Vers:ZV4 1.46\r"}, {"?det", "515\r"}};

const std::vector<PeerFaultCase>& PeerFaultCases();

// Runs one case against a peer that serves its lines, with the faults
// already set; failures are reported to the running test.
void RunPeerFaultCase(const PeerFaultCase& c, simctl::PtyPeer& peer);

// A host on the line: plain system calls on the terminal, without blocking.
class PlainClient {
 public:
  explicit PlainClient(const std::string& path);
  ~PlainClient();
  PlainClient(const PlainClient&) = delete;
  PlainClient& operator=(const PlainClient&) = delete;

  bool IsOpen() const { return fd_ >= 0; }
  bool Write(const std::string& bytes);
  // Reads until n bytes came or timeoutMs passed; the size of the first
  // read goes to firstRead.
  std::string Read(size_t n, uint32_t timeoutMs = 10000, size_t* firstRead = nullptr);
  // Whether bytes wait to be read now.
  bool Readable();
  // Waits until the line hangs up; false after timeoutMs.
  bool WaitHangUp(uint32_t timeoutMs = 10000);
  // Writes until the line stays full; false when it never does.
  bool WriteUntilBackedUp();

 private:
  int fd_ = -1;
};

}  // namespace testsupport
