/* Zelvo64.h: the C interface of the Zelvo4 stage-controller library
 * (libZelvo64.so).  A host program includes this header, loads or links the
 * library and drives up to 32 controllers by an index 1..32.
 *
 * Every function returns an int32_t: 0 for success, -1 for an index outside
 * 1..32 (nothing is called and no output is written then), otherwise an
 * error code (4006 not connected, 4003 unexpected failure, 4100 + n
 * controller error n, ...; the ZVX_ERR_ constants below).  Output parameters are pointers; a null output
 * pointer is skipped.  Text outputs take a buffer of MaxLen + 1 characters:
 * at most MaxLen characters and a terminating zero are written, never more;
 * a null buffer or a negative MaxLen gets nothing written.  Boolean outputs
 * are int32_t with -1 for true and 0 for false, except where noted.  Boolean
 * inputs (LongBool) are int32_t: 0 is false, anything else true.  8-bit texts
 * are UTF-8 (file and folder names) or passed as bytes (controller commands);
 * the functions ending in W take and give UTF-16 (char16_t).
 *
 * Threads: every function may be called from any number of host threads at
 * once, for the same index or for different ones.  The commands of one
 * index run one after another in that controller's command thread; a move
 * that waits blocks only its caller, and ZVX_SetAbortFlag from another
 * thread ends it.  Callbacks the host installs run in the library's threads.
 *
 * The functions are listed once, in Zelvo64Exports.def beside this header:
 * each row names the function, its family, a one-line description and notes
 * on its parameters, and the family's parameter list is the ZVXP_ macro of
 * the same name below.  docs/Zelvo64-Reference.md (installed with the
 * documentation) lists every function with its full parameter list, units
 * and results, and the result codes, interface types, units and status
 * letters.  Compiles as C11 and later (char16_t from <uchar.h>) and as C++. */
#ifndef ZELVO64_H
#define ZELVO64_H

/* The version of this header and of the library it declares: the library's
 * file is libZelvo64.so.MAJOR.MINOR.PATCH and its SONAME libZelvo64.so.MAJOR;
 * ZVX_GetAPIVersion reports "MAJOR.MINOR.PATCH.0" at run time.  A host built
 * against one major version runs with any library of that major version. */
#define ZVX_VERSION_MAJOR 4
#define ZVX_VERSION_MINOR 0
#define ZVX_VERSION_PATCH 0
/* One number to compare: 40000 for 4.0.0. */
#define ZVX_VERSION (ZVX_VERSION_MAJOR * 10000 + ZVX_VERSION_MINOR * 100 + ZVX_VERSION_PATCH)

#include <stdint.h>
#ifndef __cplusplus
#include <uchar.h>
#endif

#if defined(__GNUC__)
#define ZVX_API __attribute__((visibility("default")))
#else
#define ZVX_API
#endif

/* The 32-bit library libZelvo4X.so (a host compiled for 32-bit x86 uses it):
 * it exports the functions marked X32 in Zelvo64Exports.def, stdcall,
 * and its TZV_ControlPars is 1218 bytes (Trigger is one byte). */
#if defined(ZELVO_BUILD32) || defined(__i386__)
#define ZVX_BUILD32 1
#endif
/* A window handle as the exports pass it: 64 bits, a 32-bit Integer in the
 * 32-bit library. */
#if defined(ZVX_BUILD32)
typedef int32_t ZVX_WND;
#else
typedef uint64_t ZVX_WND;
#endif
#if defined(__i386__) && defined(__GNUC__)
#define ZVX_CALL __attribute__((stdcall))
#else
#define ZVX_CALL
#endif

/* The library itself defines ZELVO64_PARAMS_ONLY: it takes the parameter
 * lists from here and its own C++ forms of the records. */
#ifndef ZELVO64_PARAMS_ONLY

#pragma pack(push, 1)

/* A length byte, then up to N 8-bit characters (no terminating zero). */
typedef struct TZV_ShortString32 { uint8_t Length; char Chars[32]; } TZV_ShortString32;
typedef struct TZV_ShortString64 { uint8_t Length; char Chars[64]; } TZV_ShortString64;
typedef struct TZV_ShortString255 { uint8_t Length; char Chars[255]; } TZV_ShortString255;

/* One value per axis X, Y, Z, A (r is the fourth axis, A). */
typedef struct TDV4 { double x, y, z, r; } TDV4;

/* The connection record (174 bytes): inputs of the connect, results of the
 * handshake.  Flags are 32-bit: 0 false, other true. */
typedef struct TZV_ControlInitPar {
  int32_t Size;          /* must be 174 */
  int32_t InterfaceType; /* ZVX_IFACE_: 1, 11 serial port; 5 serial with data blocks; 6 PCI card */
  TZV_ShortString32 ComName;
  int32_t ShowProt;
  int32_t ShowCmdList;
  int32_t BaudRate;
  uint32_t IOAddress;
  int32_t CardIndex;
  int32_t ControlType;   /* result */
  TZV_ShortString64 VersionStr; /* result: the controller's version line as received, CR included */
  int32_t Axes;          /* result */
  int32_t ErrorCode;     /* result */
  int32_t NewCmds;
  int32_t Encoder;
  int32_t Display;
  int32_t SpeedPoti;
  int32_t HandWheel;
  int32_t Snapshot;
  int32_t TVR;
  int32_t TriggerOut;
  int32_t DemoMode;      /* input: connect to the built-in demo controller */
} TZV_ControlInitPar;

/* The UTF-16 connection record of ZVX_ConnectExW (268 bytes). */
typedef struct TZV_ControlInitParW {
  int32_t Size;          /* must be 268 */
  int32_t InterfaceType;
  char16_t ComName[32];  /* ends at the first zero or after 32 units */
  int32_t ShowProt;
  int32_t ShowCmdList;
  int32_t BaudRate;
  int32_t IOAddress;
  int32_t CardIndex;
  int32_t ControlType;   /* result */
  char16_t VersionStr[64]; /* result; zero-terminated when shorter than 64 */
  int32_t Axes;          /* results from here */
  int32_t ErrorCode;
  int32_t NewCmds;
  int32_t Encoder;
  int32_t Display;
  int32_t SpeedPoti;
  int32_t HandWheel;
  int32_t Snapshot;
  int32_t TVR;
  int32_t TriggerOut;
  int32_t DemoMode;      /* input */
} TZV_ControlInitParW;

/* One limit switch: evaluated or not, and its active level (0 high, 1 low). */
typedef struct TZV_LimitSwitch { uint8_t Active; uint8_t Polarity; } TZV_LimitSwitch;

/* The settings of one axis (217 bytes).  One-byte flags: 0 false, other true. */
typedef struct TZV_AxisPar {
  int32_t Size;
  uint8_t Active;
  double Pitch;
  double MotorCurrent;
  int32_t CurrentReduction;
  double EncoderPeriod;
  uint8_t LinearEncoder;
  double LimitMin;
  double LimitMax;
  int32_t SoftLimit;
  TZV_LimitSwitch LimSw0;
  TZV_LimitSwitch LimSwRef;
  TZV_LimitSwitch LimSwEnd;
  int32_t TVRMode;
  double FactorTVR;
  double VCal;
  double ACal;
  double VMax;
  double AMax;
  uint8_t LinearMotor;
  double HomePos;
  uint8_t Dimension;     /* ZVX_UNIT_ */
  double Gear;
  uint8_t Encoder;
  uint8_t EncoderRefSignal;
  double TargetWindow;
  int32_t ControllerMode;
  double ControllerSteps;
  double ControllerFactor;
  double MROffset;
  double MRPeak;
  double MRTopical;
  double MRAmplification;
  double MRShape;
  uint8_t DisplayVelUnit;
  int32_t JoystickDir;
  double Accel;
  double Vel;
  int32_t AxisDirection;
} TZV_AxisPar;

/* The parameter set of a controller (1221 bytes; 1218 in the 32-bit
 * library). */
typedef struct TZV_ControlPars {
  int32_t Size;          /* must be 1221 (1218) */
  TZV_AxisPar AxisPars[4];
  int32_t ControllerCall;
  int32_t ControllerTWDelay;
  int32_t ControllerTimeout;
  uint8_t FactorMode;
  TDV4 FactorPitch;
  uint8_t CorrTbl;
  TZV_ShortString255 CorrTblFN; /* UTF-8 */
  int32_t Digits[4];
  int32_t XYAxisComp;
#ifdef ZVX_BUILD32
  uint8_t Trigger;       /* 0 off, other on */
#else
  int32_t Trigger;
#endif
  int32_t TriggerAxis;
  int32_t TriggerMode;
  int32_t TriggerSignal;
  double TriggerDistance;
  uint8_t Snapshot;
  uint8_t SnapshotHigh;
  uint8_t SnapshotAuto;
} TZV_ControlPars;

/* Calibration and range-measurement settings (116 bytes). */
typedef struct TZV_CalibPar {
  int32_t Size;          /* must be 116 */
  int32_t CalibrateSteps[4];
  int32_t RMeasureSteps[4];
  int32_t CalDir[4];
  TDV4 CalibOffset;
  TDV4 RMOffset;
} TZV_CalibPar;

#pragma pack(pop)

/* Callbacks; the functions that install them take them as void*. */
/* ZVX_SetProcessMessagesProc: called while the loading thread waits. */
typedef void (*TZV_ProcessMessagesProc)(void);
/* ZVX_SetExceptionProc: called with the code of a failed command. */
typedef void (*TZV_ExceptionProc)(int32_t ErrorCode);
/* ZVX_SetOsziCallBackFct: data blocks of the oscilloscope. */
typedef void (*TZV_OsziCallBackFct)(const char* Data, int32_t MaxLen, int32_t ChannelID);
/* ZVX_SetExtCallBackFct: data of one controller, with the host's pointer. */
typedef int32_t (*TZV_ExtCallBackFct)(const char* Data, int32_t Len, int32_t Kind, void* PrivateData);

/* Named constants from the tables beside this header: the results of the
 * functions (ZVX_ERR_NotConnected, ...; 4100 + n is controller error n),
 * the interface types of the connection record (ZVX_IFACE_Serial, ...) and
 * the units of an axis's values (ZVX_UNIT_Millimeter, ...). */
enum ZVX_ErrorCode {
#define ZVX_ERROR(Number, Name, Text, Meaning) ZVX_ERR_##Name = Number,
#include "Zelvo64Errors.def"
#undef ZVX_ERROR
};
enum ZVX_InterfaceType {
#define ZVX_INTERFACE(Number, Name, Field, Class, Build, Description) ZVX_IFACE_##Name = Number,
#include "Zelvo64Interfaces.def"
#undef ZVX_INTERFACE
};
enum ZVX_Unit {
#define ZVX_UNIT(Code, Name, Text) ZVX_UNIT_##Name = Code,
#include "Zelvo64Units.def"
#undef ZVX_UNIT
};

#endif /* ZELVO64_PARAMS_ONLY */

/* Parameter lists of the families.  Names: X, Y, Z, A one value per axis;
 * V1..Vn values in axis order; B1..B4 and Flag flags; r-families write
 * through pointers. */
#define ZVXP_N (int32_t AnIndex)
#define ZVXP_I (int32_t AnIndex, int32_t Value)
#define ZVXP_C (int32_t AnIndex, uint32_t Value)
#define ZVXP_D (int32_t AnIndex, double Value)
#define ZVXP_L (int32_t AnIndex, int32_t Value)
#define ZVXP_DV4 (int32_t AnIndex, double X, double Y, double Z, double A)
#define ZVXP_IA4 (int32_t AnIndex, int32_t V1, int32_t V2, int32_t V3, int32_t V4)
#define ZVXP_BOV4 (int32_t AnIndex, int32_t B1, int32_t B2, int32_t B3, int32_t B4)
#define ZVXP_DV5 (int32_t AnIndex, double V1, double V2, double V3, double V4, double V5)
#define ZVXP_rI (int32_t AnIndex, int32_t* Value)
#define ZVXP_rC (int32_t AnIndex, uint32_t* Value)
#define ZVXP_rD (int32_t AnIndex, double* Value)
/* -1 or 0 */
#define ZVXP_rB (int32_t AnIndex, int32_t* Value)
/* 0.0 each when the result is not 0 */
#define ZVXP_rDV4z (int32_t AnIndex, double* X, double* Y, double* Z, double* A)
/* what the operation left, whatever the result */
#define ZVXP_rDV4 (int32_t AnIndex, double* X, double* Y, double* Z, double* A)
#define ZVXP_rIA4 (int32_t AnIndex, int32_t* V1, int32_t* V2, int32_t* V3, int32_t* V4)
/* -1 or 0 each */
#define ZVXP_rBOV4 (int32_t AnIndex, int32_t* B1, int32_t* B2, int32_t* B3, int32_t* B4)
#define ZVXP_rIA2 (int32_t AnIndex, int32_t* V1, int32_t* V2)
#define ZVXP_rDV5 (int32_t AnIndex, double* V1, double* V2, double* V3, double* V4, double* V5)
/* x, y, z, r of the first vector, then of the second */
#define ZVXP_rDV8 \
  (int32_t AnIndex, double* V1, double* V2, double* V3, double* V4, double* V5, double* V6, double* V7, double* V8)
#define ZVXP_rWnd (int32_t AnIndex, ZVX_WND* Value)
/* one byte is written */
#define ZVXP_rCh (int32_t AnIndex, char* Value)
/* Text output: Buffer has room for MaxLen + 1 bytes; at most MaxLen bytes and
 * a terminating zero are written, never more (pass sizeof(buffer) - 1); the
 * empty text on failure.  ZVX_GetStatus and ZVX_GetStatusTVRO keep the CR
 * that ends the controller's line; the others give the text without it. */
#define ZVXP_Buf (int32_t AnIndex, char* Buffer, int32_t MaxLen)
/* null is the empty text */
#define ZVXP_Str (int32_t AnIndex, const char* Text)
#define ZVXP_L_L (int32_t AnIndex, int32_t Flag1, int32_t Flag2)
#define ZVXP_rB_rB (int32_t AnIndex, int32_t* Flag1, int32_t* Flag2)
#define ZVXP_rB_rB_rB (int32_t AnIndex, int32_t* Flag1, int32_t* Flag2, int32_t* Flag3)
#define ZVXP_rB_rB_rB_rB (int32_t AnIndex, int32_t* Flag1, int32_t* Flag2, int32_t* Flag3, int32_t* Flag4)
#define ZVXP_I_I (int32_t AnIndex, int32_t A, int32_t B)
#define ZVXP_I_I_I (int32_t AnIndex, int32_t A, int32_t B, int32_t C)
#define ZVXP_I_L (int32_t AnIndex, int32_t Index, int32_t Flag)
#define ZVXP_I_D (int32_t AnIndex, int32_t Axis, double Value)
#define ZVXP_I_D_D (int32_t AnIndex, int32_t Index, double V1, double V2)
#define ZVXP_I_D_L (int32_t AnIndex, int32_t Axis, double Value, int32_t Wait)
#define ZVXP_I_L_D_I (int32_t AnIndex, int32_t Index, int32_t Flag, double Value, int32_t Axis)
#define ZVXP_I_I_I_D (int32_t AnIndex, int32_t Axis, int32_t Mode, int32_t Signal, double Distance)
#define ZVXP_I_DV4 (int32_t AnIndex, int32_t Index, double X, double Y, double Z, double A)
#define ZVXP_I_rI (int32_t AnIndex, int32_t Index, int32_t* Value)
#define ZVXP_I_rI_rI (int32_t AnIndex, int32_t Index, int32_t* V1, int32_t* V2)
#define ZVXP_I_rD (int32_t AnIndex, int32_t Index, double* Value)
#define ZVXP_I_rD_rD (int32_t AnIndex, int32_t Index, double* V1, double* V2)
#define ZVXP_I_rB (int32_t AnIndex, int32_t Index, int32_t* Flag)
#define ZVXP_I_rCh (int32_t AnIndex, int32_t Axis, char* Value)
#define ZVXP_I_rDV4 (int32_t AnIndex, int32_t Index, double* X, double* Y, double* Z, double* A)
#define ZVXP_I_rDV4z (int32_t AnIndex, int32_t Index, double* X, double* Y, double* Z, double* A)
#define ZVXP_I_I_rB (int32_t AnIndex, int32_t A, int32_t B, int32_t* Flag)
#define ZVXP_rI_rI (int32_t AnIndex, int32_t* V1, int32_t* V2)
#define ZVXP_rI_rI_rI (int32_t AnIndex, int32_t* V1, int32_t* V2, int32_t* V3)
#define ZVXP_rI_rI_rI_rD (int32_t AnIndex, int32_t* Axis, int32_t* Mode, int32_t* Signal, double* Distance)
#define ZVXP_DV4_L (int32_t AnIndex, double X, double Y, double Z, double A, int32_t Wait)
#define ZVXP_DV4_L_BOV4                                                                          \
  (int32_t AnIndex, double X, double Y, double Z, double A, int32_t Wait, int32_t UseX, int32_t UseY, \
   int32_t UseZ, int32_t UseA)
#define ZVXP_DV4_L_L_I \
  (int32_t AnIndex, double X, double Y, double Z, double A, int32_t Relative, int32_t Wait, int32_t AxisCount)
#define ZVXP_L_DV4 (int32_t AnIndex, int32_t Mode, double X, double Y, double Z, double A)
#define ZVXP_rDV4z_L (int32_t AnIndex, double* X, double* Y, double* Z, double* A, int32_t Encoder)
/* the low 8 bits of each are passed */
#define ZVXP_Y_Y (int32_t AnIndex, int32_t Offset, int32_t Value)
#define ZVXP_Y_rY (int32_t AnIndex, int32_t Offset, uint8_t* Value)
/* the low 16 bits of Output are passed */
#define ZVXP_S_I (int32_t AnIndex, int32_t Output, int32_t StartValue)
/* the low 16 bits of each are one UTF-16 character */
#define ZVXP_CA2 (int32_t AnIndex, int32_t C1, int32_t C2)
#define ZVXP_P_I_rI (int32_t AnIndex, void* Buffer, int32_t BSize, int32_t* BRead)
/* passed as 1 when non-zero, else 0 */
#define ZVXP_Trig (int32_t AnIndex, int32_t ATrigger)
/* -1 when the controller's value is non-zero, else 0 */
#define ZVXP_rTrig (int32_t AnIndex, int32_t* ATrigger)
/* its low byte is the flag */
#define ZVXP_Poscon (int32_t AnIndex, int32_t Enable)
/* one byte is written, 1 or 0; the rest of the variable stays */
#define ZVXP_rB1 (int32_t AnIndex, void* Value)
/* 0 when the result is not 0 */
#define ZVXP_rI0 (int32_t AnIndex, int32_t* Value)
/* the ...v families always return 0 for an index in range */
#define ZVXP_Nv (int32_t AnIndex)
#define ZVXP_Lv (int32_t AnIndex, int32_t Value)
#define ZVXP_Lpv (int32_t AnIndex, int32_t Value)
#define ZVXP_Wndv (int32_t AnIndex, ZVX_WND Value)
#define ZVXP_Pv (int32_t AnIndex, void* Proc)
#define ZVXP_P_Pv (int32_t AnIndex, void* Fct, void* PrivateData)
#define ZVXP_I_I_Iv (int32_t AnIndex, int32_t AtoRead, int32_t AtoMove, int32_t AtoCalibrate)

/* ZVX_CreateZVID: the lowest free index into *AnIndex (0 and result -1 when
 * all 32 are taken).  ZVX_FreeZVID: disconnects and frees one index. */
#define ZVXP_Own_rIdx (int32_t* AnIndex)
#define ZVXP_Own_N (int32_t AnIndex)
/* Result: the connection record's ErrorCode after the connect. */
#define ZVXP_Own_ConnectSimple \
  (int32_t AnIndex, int32_t AnInterfaceType, const char* AComName, int32_t ABaudRate, int32_t AShowProt)
#define ZVXP_Own_ConnectSimpleW \
  (int32_t AnIndex, int32_t AnInterfaceType, const char16_t* AComName, int32_t ABaudRate, int32_t AShowProt)
/* -1 when the record's Size is not 174 (268 for the W form) */
#define ZVXP_Own_ConnectEx (int32_t AnIndex, TZV_ControlInitPar* AControlInitPar)
#define ZVXP_Own_ConnectExW (int32_t AnIndex, TZV_ControlInitParW* Par)
/* 0, or -1 when the file could not be loaded or saved */
#define ZVXP_Cfg (int32_t AnIndex, const char* FileName)
#define ZVXP_CfgW (int32_t AnIndex, const char16_t* FileName)
/* UTF-16 text output: Buffer has room for MaxLen + 1 units; at most MaxLen
 * units (never half a surrogate pair) and a terminating zero are written;
 * the empty text on failure.  CR as for the 8-bit form. */
#define ZVXP_WBuf (int32_t AnIndex, char16_t* Buffer, int32_t MaxLen)
/* The reply goes into Ret only when ReadLine is non-zero: Ret has room for
 * MaxLen + 1 characters (UTF-16 units for the W form), at most MaxLen and a
 * terminating zero are written, the controller's CR included; the empty text
 * on failure.  TimeOut: the read time-out in milliseconds. */
#define ZVXP_Own_Send \
  (int32_t AnIndex, const char* Str, char* Ret, int32_t MaxLen, int32_t ReadLine, int32_t TimeOut)
#define ZVXP_Own_SendW \
  (int32_t AnIndex, const char16_t* Str, char16_t* Ret, int32_t MaxLen, int32_t ReadLine, int32_t TimeOut)
/* Feedback: the host's variable holding null or a text the library handed
 * out earlier through such a variable; the library replaces (and frees) it. */
#define ZVXP_TR_I (int32_t AnIndex, int32_t Status, char** Feedback)
#define ZVXP_TR_DV4 (int32_t AnIndex, double X, double Y, double Z, double A, char** Feedback)
#define ZVXP_TR_IA4 (int32_t AnIndex, int32_t V1, int32_t V2, int32_t V3, int32_t V4, char** Feedback)
#define ZVXP_TR (int32_t AnIndex, char** Feedback)
#define ZVXP_T4D (int32_t AnIndex, double V1, double V2, double V3, double V4)
/* written only on success */
#define ZVXP_rT4D (int32_t AnIndex, double* V1, double* V2, double* V3, double* V4)
#define ZVXP_rProp_I (int32_t AnIndex, int32_t* Axes)
#define ZVXP_Prop_I (int32_t AnIndex, int32_t Axes)
#define ZVXP_rProp_B (int32_t AnIndex, int32_t* Connected)
#define ZVXP_rCIP (int32_t AnIndex, TZV_ControlInitPar* Par)
#define ZVXP_CIP (int32_t AnIndex, const TZV_ControlInitPar* Par)
#define ZVXP_rCPS (int32_t AnIndex, TZV_ControlPars* Pars)
#define ZVXP_CPS (int32_t AnIndex, const TZV_ControlPars* Pars)
#define ZVXP_rCAL (int32_t AnIndex, TZV_CalibPar* Par)
#define ZVXP_CAL (int32_t AnIndex, const TZV_CalibPar* Par)
/* 5 for an axis number above 4, else 0 */
#define ZVXP_Valid (int32_t AnIndex, int32_t AxisInt)
/* The text whatever the result, trimmed, into MaxLen + 1 characters (UTF-16
 * units for the W form, which ends the text with a CR): at most MaxLen and a
 * terminating zero are written. */
#define ZVXP_Own_SysStatus (int32_t AnIndex, char* Buffer, int32_t MaxLen)
#define ZVXP_Own_SysStatusW (int32_t AnIndex, char16_t* Buffer, int32_t MaxLen)
#define ZVXP_WStr (int32_t AnIndex, const char16_t* Text)
/* null ALogFN: switches the log file only */
#define ZVXP_Own_LogFN (int32_t AnIndex, int32_t AWriteLogText, const char* ALogFN)
#define ZVXP_Own_LogFNW (int32_t AnIndex, int32_t AWriteLogText, const char16_t* ALogFN)
/* MsgOut has room for MaxLen + 1 UTF-16 units: at most MaxLen and a
 * terminating zero are written; the empty text on failure. */
#define ZVXP_Own_TranslateErrMsg (int32_t AnIndex, const char16_t* MsgIn, char16_t* MsgOut, int32_t MaxLen)
/* speeds as the controller's hexadecimal values; Reserved is not read */
#define ZVXP_Own_SetSpeed (int32_t AnIndex, int32_t V1, int32_t V2, int32_t V3, int32_t V4, int32_t Reserved)
#define ZVXP_Own_GetSpeed (int32_t AnIndex, int32_t* V1, int32_t* V2, int32_t* V3, int32_t* V4, int32_t Reserved)

#ifndef ZELVO64_PARAMS_ONLY
#ifdef __cplusplus
extern "C" {
#endif

/* The 32-bit library declares only its own functions. */
#define ZVX_DECLARE_X32(Name, Family) ZVX_API int32_t ZVX_CALL ZVX_##Name ZVXP_##Family;
#ifdef ZVX_BUILD32
#define ZVX_DECLARE_X64(Name, Family)
#else
#define ZVX_DECLARE_X64(Name, Family) ZVX_DECLARE_X32(Name, Family)
#endif
#define ZVX_EXPORT(Name, Operation, Family, Mark, Description, Notes) ZVX_DECLARE_##Mark(Name, Family)
#include "Zelvo64Exports.def"
#undef ZVX_EXPORT
#undef ZVX_DECLARE_X32
#undef ZVX_DECLARE_X64

#ifdef __cplusplus
}
#endif
#endif /* ZELVO64_PARAMS_ONLY */

#endif /* ZELVO64_H */
