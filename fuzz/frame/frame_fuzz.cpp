// Feeds arbitrary bytes to the frame decoder in pieces (the first byte chooses the
// piece size) and parses every whole frame as a reply and as a request. Any exception
// other than rpc::Error, a crash or an allocation beyond the bytes given is a fault.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fileserver/rpc.Protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t piece = 1 + data[0] % 64;
  rpc::FrameDecoder dec(1u << 20);
  const char* p = reinterpret_cast<const char*>(data + 1);
  std::size_t left = size - 1;
  try {
    while (left > 0) {
      std::size_t n = left < piece ? left : piece;
      dec.feed(p, n);
      p += n;
      left -= n;
      std::string payload;
      while (dec.next(payload)) {
        try {
          rpc::Reply r = rpc::decodeReply(payload);
          (void)rpc::encodeReply(r);
        } catch (const rpc::Error&) {
        }
        try {
          rpc::Request q = rpc::decodeRequest(payload);
          (void)rpc::encodeRequest(q);
        } catch (const rpc::Error&) {
        }
      }
    }
  } catch (const rpc::Error&) {
  }
  // The payload parser on its own as well.
  try {
    (void)rpc::decodeReply(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
  } catch (const rpc::Error&) {
  }
  return 0;
}
