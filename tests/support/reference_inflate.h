// The straightforward decoder, written from RFC 1951 alone: bit-at-a-time
// input, each code decoded one bit at a time from its canonical description,
// back-references copied a byte at a time.  It shares no table code with the
// production decoder, which is held against it: same bytes, same result, same
// point of failure.
#pragma once

int ReferenceInflateStream();
