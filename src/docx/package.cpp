// The DOCX package: a ZIP archive made in memory with minizip.
#include <minizip/zip.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "docx/document.h"
#include "docx/docx.h"

namespace zimbrel {
namespace {

// zipWriteInFileInZip takes its length as an unsigned int, so addEntry feeds content in pieces of
// at most 1 MiB and the narrowing cast there cannot lose bits.
constexpr std::size_t kWriteChunk = 1 << 20;

// The archive's bytes, growing as minizip writes; minizip seeks back to patch
// each local header once its entry is compressed, so writes may overwrite.
struct MemoryArchive {
  std::string bytes;
  // The write cursor. It lies below bytes.size() after a seek back, and the next write then
  // overwrites instead of appending.
  std::size_t pos = 0;
};

// Hands back the MemoryArchive set as the last member of the io table, which makes it the `stream`
// of the other callbacks. The file name is ignored.
voidpf ZCALLBACK memOpen(voidpf opaque, const void*, int) { return opaque; }

uLong ZCALLBACK memRead(voidpf, voidpf, void*, uLong) { return 0; }

uLong ZCALLBACK memWrite(voidpf, voidpf stream, const void* buf, uLong size) {
  auto* a = static_cast<MemoryArchive*>(stream);
  // Grows only when the write passes the end. With 100 bytes held and pos at 90, writing 4 keeps
  // the size and writing 20 makes it 110.
  if (a->pos + size > a->bytes.size()) a->bytes.resize(a->pos + size);
  std::memcpy(a->bytes.data() + a->pos, buf, size);
  a->pos += size;
  return size;
}

ZPOS64_T ZCALLBACK memTell(voidpf, voidpf stream) { return static_cast<MemoryArchive*>(stream)->pos; }

long ZCALLBACK memSeek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  auto* a = static_cast<MemoryArchive*>(stream);
  ZPOS64_T base = 0;
  if (origin == ZLIB_FILEFUNC_SEEK_CUR) base = a->pos;
  if (origin == ZLIB_FILEFUNC_SEEK_END) base = a->bytes.size();
  // A seek to the very end is allowed, since that is where appending resumes; one beyond it is
  // refused, so no gap can form.
  if (base + offset > a->bytes.size()) return -1;
  a->pos = static_cast<std::size_t>(base + offset);
  return 0;
}

// Frees nothing: the archive is a local of docxPackage, which still needs the bytes after the
// close.
int ZCALLBACK memClose(voidpf, voidpf) { return 0; }

int ZCALLBACK memError(voidpf, voidpf) { return 0; }

// Matters on the early returns of docxPackage, where an error is already being reported, so the
// result of zipClose is dropped.
struct ZipCloser {
  void operator()(void* z) const { zipClose(z, nullptr); }
};
using ZipHandle = std::unique_ptr<void, ZipCloser>;

zip_fileinfo zeroTime() {
  zip_fileinfo info{};
  // minizip turns the broken-down time into the DOS fields only when dosDate
  // is 0, and adds one to the month: -1 makes every field zero.
  info.tmz_date.tm_mon = static_cast<uInt>(-1);
  info.dosDate = 0;
  return info;
}

Error addEntry(void* zip, const docx_detail::PackageEntry& entry) {
  zip_fileinfo info = zeroTime();
  // 0xFFFFFFFF in a 32-bit ZIP size field is the marker for ZIP64, so a content of exactly that
  // size needs the wider form too.
  int zip64 = entry.content.size() >= 0xFFFFFFFFu ? 1 : 0;
  // The negative window size selects raw deflate without the zlib header, as ZIP entries require.
  if (zipOpenNewFileInZip3_64(zip, entry.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                              Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0,
                              zip64) != ZIP_OK) {
    return Error::fail(ErrorCode::kFile, "docx: cannot create the entry " + entry.name);
  }
  // A content of 2.5 MiB takes three writes; an empty one takes none and still gives a valid
  // entry.
  for (std::size_t off = 0; off < entry.content.size(); off += kWriteChunk) {
    auto n = static_cast<unsigned>(std::min(kWriteChunk, entry.content.size() - off));
    if (zipWriteInFileInZip(zip, entry.content.data() + off, n) != ZIP_OK) {
      return Error::fail(ErrorCode::kFile, "docx: cannot write the entry " + entry.name);
    }
  }
  if (zipCloseFileInZip(zip) != ZIP_OK) return Error::fail(ErrorCode::kFile, "docx: cannot finish the entry " + entry.name);
  return {};
}

}  // namespace

Result<std::string> docxPackage(const std::vector<std::string>& pages) {
  std::vector<DocxPage> blocks;
  blocks.reserve(pages.size());
  for (const std::string& page : pages) blocks.push_back(textBlocks(page));
  return docxPackage(blocks);
}

Result<std::string> docxPackage(const std::vector<DocxPage>& pages) {
  // Must be declared before the zip handle: on an early return the handle's deleter runs first and
  // still writes into the archive.
  MemoryArchive archive;
  zlib_filefunc64_def io{memOpen, memRead, memWrite, memTell, memSeek, memClose, memError, &archive};
  ZipHandle zip(zipOpen2_64("memory", APPEND_STATUS_CREATE, nullptr, &io));
  if (!zip) return Error::fail(ErrorCode::kFile, "docx: cannot start the archive");
  for (const auto& entry : docx_detail::packageEntries(pages)) {
    Error err = addEntry(zip.get(), entry);
    if (!err.ok()) return err;
  }
  // The handle is released first so that its deleter cannot close the archive a second time.
  // Closing writes the central directory, so the bytes are complete only after this.
  if (zipClose(zip.release(), nullptr) != ZIP_OK) return Error::fail(ErrorCode::kFile, "docx: cannot finish the archive");
  return std::move(archive.bytes);
}

}  // namespace zimbrel
