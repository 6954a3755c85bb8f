// Construction of the encoder context: limits, quantisation and Huffman tables, component
// and MCU geometry, sample rows and the destination record.
#include "jpeg/encoder/context.h"

#include <cstring>
#include <new>

#include "jpeg/encoder/tables.h"
#include "runtime/checked_size.h"
#include "runtime/export.h"

// Builds and tears down the state of one encode. createContext allocates the context, takes over
// the input, options and tables, and runs initialSetup, whose steps go from quantisation through
// component geometry and sample rows to the Huffman tables and scan layout, since later steps read
// what earlier ones left in info. Many pointers in info lead back into the context itself, so it
// must stay at its address. Refusals are passed to olk_SetError, which does nothing here, and come
// back as a null pointer, while ContextDeleter releases whatever was already built.
YAV_EXPORT void olk_SetError(uint32_t /*code*/) {}

// Takes ownership of a non-null block: it is freed on success and on failure alike, so the caller
// must go on with the returned pointer only. extra is an increment, not the new size, and the
// added tail is not filled in.
YAV_EXPORT uint8_t* olk_jpeg_enc_realloc(uint8_t* block, uint32_t oldSize, uint32_t extra) {
  if (!block) return nullptr;
  size_t size = 0;
  uint8_t* grown = nullptr;
  if (yav::checkedAdd(oldSize, extra, size) && size <= UINT32_MAX)
    grown = static_cast<uint8_t*>(VELMZIRK_OsMalloc(size));
  if (!grown) {
    olk_SetError(yav::enc::kErrMemory);
    VELMZIRK_OsFree(block);
    return nullptr;
  }
  std::memcpy(grown, block, oldSize);
  VELMZIRK_OsFree(block);
  return grown;
}

namespace yav::enc {

// The context is built by placement new in VELMZIRK_OsMalloc memory, so it needs an explicit
// destructor call and the matching free. The column rows go first because their output buffers are
// raw pointers that no destructor releases.
void ContextDeleter::operator()(EncoderContext* ctx) const {
  if (!ctx) return;
  freeColumnRows(*ctx);
  ctx->~EncoderContext();
  VELMZIRK_OsFree(ctx);
}

// The output buffers must go before colRows, the array that holds the only pointers to them used
// here.
void freeColumnRows(EncoderContext& ctx) {
  for (OlkJpegEncColRow& row : ctx.colRows) {
    VELMZIRK_OsFree(row.dest.pBuffer);
    row.dest.pBuffer = nullptr;
  }
  ctx.colRows.reset();
  ctx.colRowPointers.reset();
  ctx.info.pColRows = nullptr;
}

namespace {

constexpr uint32_t ceilDiv(uint32_t a, uint32_t b) { return (a + b - 1) / b; }

// Scales the T.81 base tables by quality (clamped to 1..100) as in the JFIF convention.
void scaleBaseTable(const uint8_t* base, uint32_t quality, uint8_t* out) {
  // Quality 50 gives scale 100, the base table itself; 25 gives 200 and 75 gives 50. Quality must
  // not be 0 here because of the division, which setQuality ensures.
  const int32_t scale =
      quality < 50 ? 5000 / static_cast<int32_t>(quality) : 200 - 2 * static_cast<int32_t>(quality);
  for (int k = 0; k < 64; ++k) {
    int32_t v = (base[k] * scale + 50) / 100;
    // At quality 100 the scale is 0, so v is 50 / 100 = 0 and becomes 1. The lower bound keeps
    // every step nonzero, so installQuantTable cannot refuse a scaled table.
    out[k] = static_cast<uint8_t>(v <= 0 ? 1 : v > 255 ? 255 : v);
  }
}

// Installs one table (natural order) with the reciprocals that the fast DCT's quantiser
// multiplies by: 65536 / d, d being the quantiser step matched to the AAN output scale.
bool installQuantTable(EncoderContext& ctx, const uint8_t* values, int table) {
  // Checked in a pass of its own, so that a refused table leaves the slot untouched.
  for (int k = 0; k < 64; ++k)
    if (values[k] == 0) return false;
  for (int k = 0; k < 64; ++k) {
    // Adding 1024, half of 2048, rounds the shift to nearest: a product of 8192 gives d = 4 and a
    // reciprocal of 16384.
    const uint32_t d = (static_cast<uint32_t>(kAanScale[k]) * values[k] + 1024) >> 11;
    ctx.quant[table][k] = values[k];
    ctx.recip[table][k] = 65536u / d;
    ctx.recip16[table][k] = static_cast<uint16_t>(ctx.recip[table][k]);
  }
  ctx.info.pQuantTbl[table] = ctx.quant[table];
  ctx.info.pRecipTbl[table] = ctx.recip[table];
  return true;
}

bool setQuality(EncoderContext& ctx) {
  OlkJpegEncInfo& info = ctx.info;
  if (info.quality == 0) info.quality = 1;
  if (info.quality > 100) info.quality = 100;
  // Custom tables are installed as given, without scaling by quality. The count was limited to
  // kMaxQuantTables by customTablesUsable, which must run before this loop indexes the context's
  // arrays.
  if (const OlkJpegEncTables* t = info.pCustomTables) {
    ctx.numQuantTables = static_cast<uint8_t>(t->numQuantTables);
    for (int i = 0; i < t->numQuantTables; ++i)
      if (!installQuantTable(ctx, t->quantTables[i], i)) return false;
    return true;
  }
  uint8_t scaled[64];
  scaleBaseTable(olk_luminanceQuantTbl, info.quality, scaled);
  (void)installQuantTable(ctx, scaled, 0);
  scaleBaseTable(olk_chrominanceQuantTbl, info.quality, scaled);
  (void)installQuantTable(ctx, scaled, 1);
  ctx.numQuantTables = 2;
  return true;
}

// Also raises the frame's largest factors, which start at 0 in a new context. They are final only
// after the last component is set, so no geometry may be derived before then.
void setComponent(EncoderContext& ctx, uint8_t index, uint8_t id, uint8_t h, uint8_t v, uint8_t q,
                  uint8_t dc, uint8_t ac) {
  OlkJpegEncComponent& c = ctx.components[index];
  c.componentIndex = index;
  c.componentId = id;
  c.hSamp = h;
  c.vSamp = v;
  c.quantTblNo = q;
  c.dcTblNo = dc;
  c.acTblNo = ac;
  if (h > ctx.info.maxHSamp) ctx.info.maxHSamp = h;
  if (v > ctx.info.maxVSamp) ctx.info.maxVSamp = v;
}

// Canonical codes from a BITS list (T.81 Figures C.1 to C.3).
template <size_t N>
void deriveCodes(const HuffTable& table, uint16_t (&code)[N], uint8_t (&size)[N]) {
  uint32_t next = 0;
  int k = 0;
  for (int length = 1; length <= 16; ++length) {
    for (int i = 0; i < table.bits[length]; ++i, ++k) {
      // Codes of one length are consecutive, and the shift after each length appends a 0 bit. With
      // no codes of length 1 and two of length 2, these are 00 and 01, and length 3 starts at 100.
      // Symbols not in the table keep size 0 from the zeroed context.
      code[table.values[k]] = static_cast<uint16_t>(next++);
      size[table.values[k]] = static_cast<uint8_t>(length);
    }
    next <<= 1;
  }
}

void copySpec(const HuffTable& table, OlkJpegEncHuffSpec& spec) {
  std::memcpy(spec.bits, table.bits, sizeof spec.bits);
  std::memcpy(spec.values, table.values, table.count);
}

void prepareHuffman(EncoderContext& ctx) {
  OlkJpegEncInfo& info = ctx.info;
  // Tabulates the bit length of each magnitude below 4096: n steps up at each power of two, so 1
  // gives 1, 2 and 3 give 2, 4 gives 3 and 4095 gives 12.
  for (uint32_t m = 1, n = 1; m < 4096; ++m) {
    if (m >= (1u << n)) ++n;
    info.nbitsTbl[m] = static_cast<uint8_t>(n);
  }
  info.nbitsTbl[0] = 0;
  const HuffTable* dc[2] = {&kDcLuma, &kDcChroma};
  const HuffTable* ac[2] = {&kAcLuma, &kAcChroma};
  for (int t = 0; t < 2; ++t) {
    copySpec(*dc[t], ctx.dcSpec[t]);
    copySpec(*ac[t], ctx.acSpec[t]);
    info.pDcHuffSpec[t] = &ctx.dcSpec[t];
    info.pAcHuffSpec[t] = &ctx.acSpec[t];
    deriveCodes(*dc[t], ctx.dcCodes[t].code, ctx.dcCodes[t].size);
    deriveCodes(*ac[t], ctx.acCodes[t].code, ctx.acCodes[t].size);
    ctx.huff.pDcCodes[t] = &ctx.dcCodes[t];
    ctx.huff.pAcCodes[t] = &ctx.acCodes[t];
  }
  info.pHuffState = &ctx.huff;
}

bool setupScan(EncoderContext& ctx) {
  OlkJpegEncInfo& info = ctx.info;
  // A scan of one component is not interleaved: its MCU is a single block, so MCU counts are block
  // counts, whatever the sampling factors.
  if (info.compsInScan == 1) {
    OlkJpegEncComponent& c = *info.pCurComp[0];
    info.mcusPerRow = c.widthInBlocks;
    info.mcuRowsInScan = c.heightInBlocks;
    c.mcuWidth = c.mcuHeight = c.mcuBlocks = 1;
    c.mcuSampleWidth = 8;
    c.lastColWidth = 1;
    c.lastRowHeight = c.heightInBlocks % c.vSamp ? c.heightInBlocks % c.vSamp : c.vSamp;
    info.blocksInMcu = 1;
    info.mcuMembership[0] = 0;
    return true;
  }
  info.blocksInMcu = 0;
  // A width of 100 with a largest factor of 2 gives ceil(100 / 16) = 7 MCUs.
  info.mcusPerRow = ceilDiv(info.imageWidth, 8u * info.maxHSamp);
  info.mcuRowsInScan = ceilDiv(info.imageHeight, 8u * info.maxVSamp);
  for (uint32_t ci = 0; ci < info.compsInScan; ++ci) {
    OlkJpegEncComponent& c = *info.pCurComp[ci];
    c.mcuWidth = c.hSamp;
    c.mcuHeight = c.vSamp;
    c.mcuBlocks = c.hSamp * c.vSamp;
    c.mcuSampleWidth = 8u * c.hSamp;
    // Counts the real blocks in the last MCU column; a remainder of 0 means a full one. With 13
    // blocks and hSamp 2 it is 1, so the other block of that MCU is padding.
    c.lastColWidth = c.widthInBlocks % c.hSamp ? c.widthInBlocks % c.hSamp : c.hSamp;
    c.lastRowHeight = c.heightInBlocks % c.vSamp ? c.heightInBlocks % c.vSamp : c.vSamp;
    // Tested before mcuMembership is written. Three components of 2x2 would need 12 blocks and are
    // refused at the third; 2x2, 1x1, 1x1 needs 6, with membership 0, 0, 0, 0, 1, 2.
    if (info.blocksInMcu + c.mcuBlocks > kMaxBlocksInMcu) {
      olk_SetError(kErrComponents);
      return false;
    }
    for (uint32_t b = 0; b < c.mcuBlocks; ++b) info.mcuMembership[info.blocksInMcu++] = ci;
  }
  return true;
}

// The checks that the set-up makes on a custom tables record: every table and factor that
// the encode will use must exist and be nonzero.
bool customTablesUsable(const OlkJpegEncTables& t) {
  const uint8_t comps = static_cast<uint8_t>(t.numComponents);
  if (comps != 1 && comps != 3) return false;
  if (t.numQuantTables < 1 || t.numQuantTables > kMaxQuantTables) return false;
  for (int i = 0; i < comps; ++i) {
    if (t.compTables[i][0] >= t.numQuantTables) return false;
    // The factors are checked for three components only, as initialSetup uses 1x1 for a single
    // one. A zero would later be a divisor.
    if (comps == 3 && (t.compTables[i][1] == 0 || t.compTables[i][2] == 0)) return false;
  }
  return true;
}

bool allocateSampleRows(EncoderContext& ctx) {
  OlkJpegEncInfo& info = ctx.info;
  size_t rowBytes[kMaxComponents] = {};
  size_t total = 0;
  for (int ci = 0; ci < info.numComponents; ++ci) {
    const OlkJpegEncComponent& c = ctx.components[ci];
    // Rows are sized for samples before horizontal reduction. At width 100 and 2x2, 1x1, 1x1
    // sampling, luma gets 16 * 13 / 2 = 104 bytes and chroma 16 * 7 = 112, twice its padded width
    // of 56.
    rowBytes[ci] = 8u * info.maxHSamp * c.widthInBlocks / c.hSamp;
    size_t bytes = 0;
    if (!checkedMul(rowBytes[ci], c.rowsPerMcuRow, bytes) || !checkedAdd(total, bytes, total))
      return false;
  }
  ctx.sampleStorage = Buffer<uint8_t>::allocate(total);
  if (!ctx.sampleStorage) return false;
  uint8_t* p = ctx.sampleStorage.data();
  for (int ci = 0; ci < info.numComponents; ++ci) {
    // All rows share the one allocation, component after component. rowsPerMcuRow is at most 16,
    // as the factors were limited to 2, so it fits rowPointers.
    for (uint32_t r = 0; r < ctx.components[ci].rowsPerMcuRow; ++r, p += rowBytes[ci])
      ctx.rowPointers[ci][r] = p;
    ctx.sampleRows.pRows[ci] = ctx.rowPointers[ci];
  }
  info.pSampleRows = &ctx.sampleRows;
  return true;
}

bool initialSetup(EncoderContext& ctx) {
  OlkJpegEncInfo& info = ctx.info;
  if (info.imageHeight < kMinDimension || info.imageHeight > kMaxDimension ||
      info.imageWidth < kMinDimension || info.imageWidth > kMaxDimension) {
    olk_SetError(kErrSize);
    return false;
  }
  if (info.numComponents > kMaxComponents) {
    olk_SetError(kErrComponents);
    return false;
  }
  if (!setQuality(ctx)) {
    olk_SetError(kErrComponents);
    return false;
  }
  std::memcpy(ctx.naturalOrder, kNaturalOrder, 64);
  info.pNaturalOrder = ctx.naturalOrder;
  for (int i = 0; i < kMaxBlocksInMcu; ++i) ctx.coef.pBlocks[i] = ctx.blocks + 64 * i;
  info.pCoefCtrl = &ctx.coef;
  info.pCompInfo = ctx.components;

  const OlkJpegEncTables* t = info.pCustomTables;
  if (info.numComponents == 3) {
    for (uint8_t i = 0; i < 3; ++i) {
      const uint8_t h = t ? t->compTables[i][1] : info.sampling[2 * i];
      const uint8_t v = t ? t->compTables[i][2] : info.sampling[2 * i + 1];
      // Without custom tables, component 0 uses quantisation table 0 and the others table 1,
      // matching the order in which setQuality installs them.
      const uint8_t q = t ? t->compTables[i][0] : (i == 0 ? 0 : 1);
      const uint8_t table = i == 0 ? 0 : 1;
      setComponent(ctx, i, static_cast<uint8_t>(i + 1), h, v, q, table, table);
    }
    if (info.maxHSamp < 1 || info.maxHSamp > 2 || info.maxVSamp < 1 || info.maxVSamp > 2) {
      olk_SetError(kErrComponents);
      return false;
    }
  } else {
    setComponent(ctx, 0, 1, 1, 1, t ? t->compTables[0][0] : 0, 0, 0);
    info.maxHSamp = info.maxVSamp = 1;
  }
  for (int ci = 0; ci < info.numComponents; ++ci) {
    OlkJpegEncComponent& c = ctx.components[ci];
    info.pCurComp[ci] = &c;
    const uint32_t w = static_cast<uint32_t>(info.imageWidth);
    const uint32_t h = static_cast<uint32_t>(info.imageHeight);
    // Multiplying before the rounded-up division keeps partial blocks: at width 100 with a largest
    // factor of 2, hSamp 2 gives 13 blocks and 100 samples, hSamp 1 gives 7 and 50.
    c.widthInBlocks = ceilDiv(c.hSamp * w, 8u * info.maxHSamp);
    c.heightInBlocks = ceilDiv(c.vSamp * h, 8u * info.maxVSamp);
    c.widthInSamples = ceilDiv(c.hSamp * w, info.maxHSamp);
    c.heightInSamples = ceilDiv(c.vSamp * h, info.maxVSamp);
    c.paddedWidth = 8 * c.widthInBlocks;
    c.paddedHeight = 8 * c.heightInBlocks;
    c.rowsPerMcuRow = c.rowsInMcuRow = 8u * c.vSamp;
  }
  if (!allocateSampleRows(ctx)) {
    olk_SetError(kErrMemory);
    return false;
  }
  // Must be set before setupNextMcuRow, which compares against it to find the last row; an image
  // of one MCU row is already there on the first call. That call also needs lastRowHeight from
  // setupScan.
  info.totalMcuRows = ceilDiv(info.imageHeight, 8u * info.maxVSamp);
  prepareHuffman(ctx);
  if (!setupScan(ctx)) return false;
  setupNextMcuRow(ctx);
  info.pDest = &ctx.dest;
  return true;
}

}  // namespace

void setupNextMcuRow(EncoderContext& ctx) {
  OlkJpegEncInfo& info = ctx.info;
  OlkJpegEncCoefCtrl& coef = ctx.coef;
  // mcuRowNum must already count the row just finished when this is called between rows.
  const bool lastRow = coef.mcuRowNum == info.totalMcuRows - 1;
  if (info.compsInScan > 1)
    coef.mcuLinesPerRow = 1;
  else
    coef.mcuLinesPerRow = lastRow ? info.pCurComp[0]->lastRowHeight : info.pCurComp[0]->vSamp;
  if (lastRow) {
    for (int ci = 0; ci < info.compsInScan; ++ci) {
      OlkJpegEncComponent& c = *info.pCurComp[ci];
      // Only the last row can be short. At height 100 and 2x2 luma, 100 % 16 leaves 4 rows; chroma
      // at half height has 50 % 8 = 2. Earlier rows keep the full count set by initialSetup.
      const uint32_t rest = c.heightInSamples % c.rowsPerMcuRow;
      c.rowsInMcuRow = rest ? rest : c.rowsPerMcuRow;
    }
  }
  coef.mcuCtr = 0;
  coef.mcuVertOffset = 0;
}

ContextPtr createContext(const VelmZirkRawInfo& raw, const OlkJpegEncDestDesc& desc,
                         const OlkJpegEncOptions& options, const OlkJpegEncTables* tables) {
  void* memory = VELMZIRK_OsMalloc(sizeof(EncoderContext));
  if (!memory) {
    olk_SetError(kErrMemory);
    return nullptr;
  }
  // The empty parentheses value-initialise the context, so counters, largest factors and unset
  // pointers start at zero. From here each early return frees it through the deleter.
  ContextPtr ctx(new (memory) EncoderContext());
  OlkJpegEncInfo& info = ctx->info;
  if (tables) {
    info.useCustomTables = 1;
    // The pointer is kept, not a copy, as is raw.pixels below, so both must outlive their use
    // through the context.
    info.pCustomTables = tables;
  }
  info.imageWidth = raw.width;
  info.imageHeight = raw.height;
  info.quality = options.quality;
  if (options.pExtra) {
    ctx->extraOptions[0] = options.pExtra[0];
    ctx->extraOptions[1] = options.pExtra[1];
  }
  const uint8_t defaultSampling[6] = {2, 2, 1, 1, 1, 1};
  std::memcpy(info.sampling, defaultSampling, 6);
  info.pInPixels = raw.pixels;

  switch (raw.format) {
    case ZIRK_FORMAT_GRAY8:
      info.pInPlane[0] = raw.pixels;
      info.numComponents = info.compsInScan = 1;
      break;
    case ZIRK_FORMAT_RGB565:
    case ZIRK_FORMAT_RGB888:
    case ZIRK_FORMAT_RGBA8888:
    case ZIRK_FORMAT_BGRA8888:
      info.numComponents = info.compsInScan = 3;
      break;
    case ZIRK_FORMAT_YUV420P: {
      info.numComponents = info.compsInScan = 3;
      // Plane offsets are computed before initialSetup checks the dimensions, so nonpositive ones
      // are kept out of the size_t arithmetic.
      if (raw.width > 0 && raw.height > 0 && raw.pixels) {
        const size_t w = static_cast<size_t>(raw.width), h = static_cast<size_t>(raw.height);
        info.pInPlane[0] = raw.pixels;
        info.pInPlane[1] = raw.pixels + w * h;
        // Chroma dimensions round up: a 5x3 image has 15 luma bytes and 3 * 2 = 6 per chroma
        // plane, so the planes start at 0, 15 and 21.
        info.pInPlane[2] = info.pInPlane[1] + ((w + 1) >> 1) * ((h + 1) >> 1);
      }
      break;
    }
    default:
      olk_SetError(kErrInputFormat);
      return nullptr;
  }
  info.inputFormat = static_cast<uint8_t>(raw.format);
  if (tables) {
    if (!customTablesUsable(*tables)) {
      olk_SetError(kErrComponents);
      return nullptr;
    }
    // The tables' component count overrides the one from the pixel format. It has to be in place
    // before initialSetup, which lays out components by it.
    info.numComponents = info.compsInScan = static_cast<uint8_t>(tables->numComponents);
  }
  if (!initialSetup(*ctx)) return nullptr;

  OlkJpegEncDest& dest = ctx->dest;
  dest.kind = desc.kind;
  if (desc.kind == OLK_DEST_FILE || desc.kind == OLK_DEST_CALLBACK) {
    info.pStaging = ctx->staging;
    dest.pBuffer = ctx->staging;
    dest.capacity = kStagingSize;
    dest.pFile = desc.pFile;
  } else {
    dest.kind = OLK_DEST_MEMORY;
    dest.pBuffer = desc.pBuffer;
    // A null buffer counts as empty whatever capacity was passed, so the first request for room
    // grows it.
    dest.capacity = desc.pBuffer ? desc.capacity : 0;
  }
  info.restartNum = 0;
  info.mcuCount = -1;
  // One interval is one MCU row, known only after setupScan ran in initialSetup. Tables with
  // restartFlag 0 turn restarts off, and the header's copy is taken after that choice.
  info.restartInterval = info.mcusPerRow;
  if (tables && tables->restartFlag == 0) info.restartInterval = 0;
  ctx->headerRestartInterval = static_cast<uint16_t>(info.restartInterval);
  return ctx;
}

}  // namespace yav::enc
