// The simulated controller program's command line: the model, its speed, how
// it answers an unknown command and the faults that let a host program be
// tried against a controller that misbehaves.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "tools/PtyPeer.h"

namespace simctl {

struct SimOptions {
  std::string model = "zv4";
  double speed = 100;  // units per second of every axis
  PeerFaults faults;
  bool silentUnknown = false;  // an unknown command gets no reply, only "?err" shows it
  bool help = false;
};

// Reads the arguments after the program's name.  False, with what is wrong
// in error, for anything it cannot take.
bool ParseSimOptions(const std::vector<std::string_view>& args, SimOptions& options, std::string& error);
// The usage text, with the models to choose from.
std::string SimUsage();

}  // namespace simctl
