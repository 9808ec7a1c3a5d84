// The straightforward decoder: byte-at-a-time bit input into a 32-bit buffer,
// one lookup level at a time, back-references copied a byte at a time.  The
// production decoder is held against it: same bytes, same result, same point
// of failure.
#pragma once

int ReferenceInflateStream();
