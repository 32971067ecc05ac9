// Command runners and the millisecond sleep.
//
// Two kinds of runner:
// - The shell runners (ExeSystemCmd, ExeCmd, the ExeSystem forms, ExeSystem2) hand a complete
//   command line to "/bin/sh -c". They are for FIXED command lines only: never build their
//   command from outside data (names, paths, addresses, anything a peer or a file supplies),
//   because the shell would read that data as syntax.
// - ExeProgram runs one program from an argument vector, without a shell: every argument
//   reaches the program as one argument, byte for byte. Whatever runs a program on data
//   (a path, an address, a device name) runs it here.
#ifndef BL_FUNCTION_H
#define BL_FUNCTION_H

#include <cstddef>
#include <string>
#include <vector>

namespace bl {

// Static operations; no state. Any thread may call; the calling thread blocks until the
// command's output is read and the child has ended. Children inherit standard input and, unless
// a runner says otherwise, standard error; they start with no blocked signals and with SIGPIPE
// at its default action.
class BlFunction {
 public:
  // The most output ExeSystemCmd and ExeProgram keep: 1 MiB.
  static const size_t kSHELL_OUTPUT_BUFFER = 1048576;

  // Runs the fixed command line `cmd` through the shell and stores its standard output in
  // `*out_put` (up to the first zero byte). With `with_error`, " 2>&1" is appended unless `cmd`
  // already contains "2>", so standard error is captured too.
  // True when the whole output was read (the command's exit status is not looked at). False for
  // an empty `cmd` or a null `out_put`; when the shell cannot be started ("shell exec error."
  // and the system's reason on standard error); when the output cannot be read; and when the
  // command wrote kSHELL_OUTPUT_BUFFER bytes or more (then `*out_put` holds the first 1 MiB).
  static bool ExeSystemCmd(const std::string& cmd, std::string* out_put, bool with_error);
  // ExeSystemCmd(cmd, out_put, true).
  static bool ExeCmd(const std::string& cmd, std::string* out_put);
  // ExeSystemCmd(cmd, out_put, false).
  static bool ExeSystem(const std::string& cmd, std::string* out_put);

  // Runs the fixed command line `cmd` through the shell and APPENDS its standard output to
  // `out_put`, one entry per line without its "\n"; a line of 1024 characters or more arrives
  // in pieces of at most 1023. True exactly when the output was read to its end and the command
  // exited with status 0. False for an empty `cmd`, when the shell cannot be started (reported
  // as above) or the output cannot be read.
  static bool ExeSystem(const std::string& cmd, std::vector<std::string>& out_put);
  // As the vector form of ExeSystem, but returns the command's exit code (0 to 255) when it
  // exited normally and the raw wait status when a signal ended it; -1 for an empty `cmd`, a
  // shell that cannot be started or output that cannot be read.
  static int ExeSystem2(const std::string& cmd, std::vector<std::string>& out_put);

  // Runs the program `args[0]` with the arguments `args[1..]`, without a shell. A name without
  // "/" is looked up in PATH. With a null `out_put` the program's standard output is discarded;
  // otherwise `*out_put` receives it, every byte as written, up to kSHELL_OUTPUT_BUFFER bytes.
  // With `with_error` standard error goes where standard output goes; otherwise it is
  // inherited.
  // Returns the program's exit code (0 to 255) when it ran to its end and its whole output was
  // kept. -1, running nothing, when `args` is empty or an argument holds a zero byte (the
  // program would receive it cut short). -1 also when the program cannot be started (not
  // found, not executable), its output cannot be read or exceeds kSHELL_OUTPUT_BUFFER
  // (`*out_put` then holds the first 1 MiB), or a signal ended it.
  static int ExeProgram(const std::vector<std::string>& args, std::string* out_put,
                        bool with_error);

  // Blocks the calling thread for `million_second` milliseconds (resumed after signal
  // interruptions, so the whole time passes); nothing for 0 or less.
  static void BlMSleep(int million_second);

  // System functions (bl_function_system_linux.cpp).

  // A new random UUID in libuuid's 36-character text form (lower case).
  static std::string BlGenerateUUID();
  // BlGenerateUUID() without its "-": 32 characters.
  static std::string BlGenerateUUID2();
  // True when the whole of `ip` is one address: with a ":" an IPv6 address that inet_pton
  // accepts; otherwise a dotted IPv4 address of four parts 0 to 255 in one to three digits,
  // where a two-digit part has no leading zero and the first part is not a lone 0 ("001.2.3.4"
  // passes, "01.2.3.4" and "0.1.2.3" do not). Text holding a line feed, a zero byte or blanks
  // never passes.
  static bool IsValidIP(const std::string& ip);
  // The ATA serial number of the drive at the device path `dev_name` (HDIO_GET_IDENTITY; up to
  // 20 bytes, spaces kept as the drive reports them). Empty when the device cannot be opened or
  // does not answer the request.
  static std::string BlGetHardDiskIDByName(const std::string& dev_name);
  // The serial (BlDisk::VolumeGetDiskSerial) of the disk holding the partition mounted at "/"
  // (BlSysInfo::GetSystemVolume); empty when unknown.
  static std::string BlGetHardDiskID();
  // True when a TCP socket cannot be bound to `server_ip` and `server_port` (the port is taken,
  // or the address cannot be bound), false when it can; the probe socket is closed before
  // returning. A port outside 0..65535 gives true without any socket.
  static bool CheckPortIsInUse(const std::string& server_ip, int server_port);
};

}  // namespace bl

#endif  // BL_FUNCTION_H
