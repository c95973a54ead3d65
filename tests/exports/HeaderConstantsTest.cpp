// The named constants of the public header are the library's own values:
// every row of the error, interface-type and unit tables, compared as the
// host sees them and as the library uses them.
#include "common/ZvErrors.h"
#include "common/ZvInterfaces.h"
#include "common/ZvTypes.h"

namespace pub {
#include "Zelvo64.h"
}

#define ZVX_ERROR(Number, Name, Text, Meaning) \
  static_assert(int{pub::ZVX_ERR_##Name} == int{kZvErr##Name} && kZvErr##Name == (Number), "error " #Name);
#include "Zelvo64Errors.def"
#undef ZVX_ERROR

#define ZVX_INTERFACE(Number, Name, Field, Class, Build, Description) \
  static_assert(int{pub::ZVX_IFACE_##Name} == int{kZvIface##Name} && kZvIface##Name == (Number), "interface " #Name);
#include "Zelvo64Interfaces.def"
#undef ZVX_INTERFACE

#define ZVX_UNIT(Code, Name, Text) \
  static_assert(int{pub::ZVX_UNIT_##Name} == int{su##Name} && su##Name == (Code), "unit " #Name);
#include "Zelvo64Units.def"
#undef ZVX_UNIT

// Values a host has always relied on stay where they are.
static_assert(pub::ZVX_ERR_Refused == -1 && pub::ZVX_ERR_Ok == 0 && pub::ZVX_ERR_NotConnected == 4006 &&
              pub::ZVX_ERR_Controller == 4100);
static_assert(pub::ZVX_IFACE_Serial == 1 && pub::ZVX_IFACE_SerialRtsCts == 11 && pub::ZVX_IFACE_PciCard == 6);
static_assert(pub::ZVX_UNIT_MicroSteps == 0 && pub::ZVX_UNIT_NanoMeter == 5);
