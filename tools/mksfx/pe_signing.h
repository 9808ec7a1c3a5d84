// A Windows package and its Authenticode signature: the stub's CRC-32 taken
// as the stub takes it (the fields signing rewrites left out), a stub that
// comes signed cut back to its image, and the finished package signed
// through osslsigncode.
#pragma once

#include <cstdint>
#include <string>

#include "bytes.h"

namespace mksfx {

struct SignSettings {
  std::string cert;  // certificates, PEM or DER (osslsigncode's -certs)
  std::string key;   // the private key, PEM or DER (-key)
  bool wanted() const { return !cert.empty() || !key.empty(); }
};

// The CRC-32 of the stub and its configuration block, the SfxRecord's
// stub_crc already zero in `stub`; a Windows image's checksum and security
// directory entry count as zero bytes.
uint32_t StubCrc(const Bytes& stub, const Bytes& config);

// The stub's image checksum cleared (the package's own is set by signing);
// a stub that was signed itself has its certificate table dropped and the
// security directory entry cleared, so the package's own signature is the
// only one.  `file` names the stub in errors.
void MakeStubUnsigned(Bytes& stub, const std::string& file);

// Refuses, before anything is packed, settings that cannot sign: one of the
// two files without the other, a file that cannot be read, no osslsigncode.
void CheckSignSettings(const SignSettings& sign);

// Signs the finished package at `path` in place.  On failure the package is
// removed (an unsigned file where a signed one was asked for is not left) and
// the error says why.
void SignPackage(const std::string& path, const SignSettings& sign);

}  // namespace mksfx
