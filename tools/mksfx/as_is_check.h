// The check behind --zip-as-is: the stub reads an archive by walking its local
// headers one after the other and never looks at the central directory, while
// every other ZIP tool goes by the directory.  An archive is taken as it stands
// only when both readings give the same entries.
#pragma once

#include "file_io.h"
#include "zip_reader.h"

namespace mksfx {

// Refuses, with the reason and the hint to use --zip, an archive the stub
// would read differently from its central directory, or not at all.
void CheckStubReadsAsIs(const InputFile& in, const ArchiveLayout& layout);

}  // namespace mksfx
