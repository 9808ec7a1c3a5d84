// The raw DEFLATE wrapper over zlib (see raw_deflate.h).
#include "tools/rawdeflate/raw_deflate.h"

#include <zlib.h>

#include <stdexcept>

namespace rawdeflate {
namespace {

// The size of the output buffer in both Feed methods, and so the most a sink is handed in one
// call. The buffer lies on the stack, so raising this raises the stack each call needs.
constexpr size_t kPiece = 64 * 1024;

}  // namespace

// Defined here so that the header needs no zlib types. The zeroed z_stream makes zlib use its own
// default allocator, and the heap allocation keeps it at one address, which zlib's internal state
// refers back to.
struct Deflater::Stream {
  z_stream z{};
};

Deflater::Deflater(const Options& options) : stream_(std::make_unique<Stream>()) {
  // Negative window bits ask zlib for a raw stream without header or checksum; 15 stands for a 32
  // KiB window.
  if (deflateInit2(&stream_->z, options.level, Z_DEFLATED, -options.window_bits, options.mem_level,
                   options.strategy) != Z_OK) {
    throw std::runtime_error("zlib deflateInit2 failed");
  }
}

Deflater::~Deflater() {
  deflateEnd(&stream_->z);
}

// Output reaches the sink in pieces: 150000 bytes at Z_FINISH come as 65536, 65536 and 18928. The
// piece is reused, so a sink must copy what it wants to keep.
void Deflater::Feed(const uint8_t* data, size_t size, int flush, const Sink& sink) {
  z_stream& z = stream_->z;
  uint8_t piece[kPiece];
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = static_cast<uInt>(size);
  // zlib may hold output back until it is given room; a piece left unfilled
  // means it has handed over everything this flush asks for.
  do {
    z.next_out = piece;
    z.avail_out = sizeof piece;
    int status = deflate(&z, flush);
    // Z_BUF_ERROR is let through on purpose: it only means no progress, as when the output ended
    // exactly at the end of the previous piece.
    if (status == Z_STREAM_ERROR) throw std::runtime_error("zlib deflate failed");
    size_t have = sizeof piece - z.avail_out;
    if (have != 0) sink(piece, have);
  } while (z.avail_out == 0 || z.avail_in != 0);
}

uint64_t Deflater::total_out() const {
  return stream_->z.total_out;
}

// A single Feed with Z_FINISH makes the complete stream; empty input still gives a short valid
// one.
Bytes Compress(const uint8_t* data, size_t size, const Options& options) {
  Deflater deflater(options);
  Bytes out;
  deflater.Feed(data, size, Z_FINISH,
                [&](const uint8_t* p, size_t n) { out.insert(out.end(), p, p + n); });
  return out;
}

struct Inflater::Stream {
  z_stream z{};
  // Leaves kMore once at most; Feed then returns it without calling zlib again.
  State state = State::kMore;
};

Inflater::Inflater() : stream_(std::make_unique<Stream>()) {
  if (inflateInit2(&stream_->z, -15) != Z_OK) throw std::runtime_error("zlib inflateInit2 failed");
}

Inflater::~Inflater() {
  inflateEnd(&stream_->z);
}

Inflater::State Inflater::Feed(const uint8_t* data, size_t size, const Sink& sink) {
  Stream& s = *stream_;
  // Returning before `avail_in` is set keeps input_left() at the count from the piece that ended
  // the stream.
  if (s.state != State::kMore) return s.state;
  z_stream& z = s.z;
  uint8_t piece[kPiece];
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = static_cast<uInt>(size);
  // Output may be pending after the last input byte is taken, so the loop
  // ends only when a piece is left unfilled.
  for (;;) {
    z.next_out = piece;
    z.avail_out = sizeof piece;
    int status = inflate(&z, Z_NO_FLUSH);
    size_t have = sizeof piece - z.avail_out;
    // Handed on before the status is looked at, so output made ahead of the end or of damage is
    // not lost.
    if (have != 0) sink(piece, have);
    if (status == Z_STREAM_END) return s.state = State::kEnded;
    if (status == Z_BUF_ERROR) return State::kMore;  // no progress: the input is used up
    if (status != Z_OK) return s.state = State::kDamaged;
    if (z.avail_in == 0 && z.avail_out != 0) return State::kMore;
  }
}

size_t Inflater::input_left() const {
  return stream_->z.avail_in;
}

// Z_FINISH suits the one fixed buffer. If the room or the input runs out first, zlib reports
// Z_BUF_ERROR, and both `ended` and `damaged` stay false.
Outcome ExpandInto(const uint8_t* stream, size_t size, uint8_t* out, size_t capacity) {
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) throw std::runtime_error("zlib inflateInit2 failed");
  z.next_in = const_cast<Bytef*>(stream);
  z.avail_in = static_cast<uInt>(size);
  z.next_out = out;
  z.avail_out = static_cast<uInt>(capacity);
  int status = inflate(&z, Z_FINISH);
  Outcome outcome;
  outcome.produced = z.total_out;
  outcome.ended = status == Z_STREAM_END;
  outcome.damaged = status == Z_DATA_ERROR || status == Z_NEED_DICT;
  outcome.input_left = z.avail_in;
  inflateEnd(&z);
  return outcome;
}

Bytes Expand(const uint8_t* stream, size_t size, size_t limit, Outcome* outcome) {
  // The whole `limit` is allocated and zeroed up front, then cut to what was produced, so a limit
  // near the expected size costs least.
  Bytes out(limit);
  Outcome got = ExpandInto(stream, size, out.data(), out.size());
  out.resize(got.produced);
  if (outcome) *outcome = got;
  return out;
}

// For output of unknown size: the buffer grows piece by piece with no upper limit, unlike Expand.
// A damaged stream still returns what came before the fault.
Bytes ExpandAll(const uint8_t* stream, size_t size, Outcome* outcome) {
  Inflater inflater;
  Bytes out;
  Inflater::State state = inflater.Feed(
      stream, size, [&](const uint8_t* p, size_t n) { out.insert(out.end(), p, p + n); });
  if (outcome) {
    outcome->produced = out.size();
    outcome->ended = state == Inflater::State::kEnded;
    outcome->damaged = state == Inflater::State::kDamaged;
    outcome->input_left = inflater.input_left();
  }
  return out;
}

}  // namespace rawdeflate
