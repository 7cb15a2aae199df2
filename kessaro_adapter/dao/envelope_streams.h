#pragma once

#include "kessaro_adapter/dao/data_streams.h"
#include "kessaro_adapter/filedao/cypher.h"

// Streams of the ciphered envelope (see encipherEnvelope): the stored form of protected
// file content, interchangeable with the envelopes made in memory.
namespace tvn::dao {

// Writes the header and padding at once; the caller then writes exactly contentLength
// bytes and closes. Closing after any other count throws std::runtime_error and keeps the
// envelope from being completed, so a header never announces a length the body lacks.
std::shared_ptr<IOutputStream> openCipheringStream(const std::shared_ptr<ICypher>& cypher,
                                                   std::shared_ptr<IOutputStream> inner,
                                                   std::uint64_t contentLength);

// Reads the header and padding at once; getSize is then the content length and reads
// deliver the content. A header that does not decipher (wrong key, foreign or empty file)
// throws std::invalid_argument "Bad Cypher"; failures of the inner stream pass unchanged.
std::shared_ptr<IInputStream> openDecipheringStream(const std::shared_ptr<ICypher>& cypher,
                                                    std::shared_ptr<IInputStream> inner);

} // namespace tvn::dao
