// Which controllers each exported function serves, derived from the tables:
// the export's controller operation, the command it sends, the command-set
// operation that command ends in, and which command sets implement that
// operation (their classes, seen by the compiler).  The pieces written out by
// hand on that way are described by HandWrittenPaths.def.
#pragma once
#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

struct FamilyExport {
  std::string_view name, operation, family;
};

// One line per export ("Controllers: ..."), by export name.  An export whose
// way cannot be followed is named on stderr and gets no line; ok turns false.
std::map<std::string, std::string> DeriveControllerLines(const std::vector<FamilyExport>& exports, bool& ok);

// The section that names the controller families and their command sets.
void WriteControllerFamilies(std::ostream& o);
