/* The JPEG decoder's exported internals: allocator, decoding state, inverse DCT kernels and
 * their dispatch tables, and the image rotation helpers.
 *
 * Return values: the allocation functions return null on failure; the rotation helpers return
 * 1 on success and 0 on failure. The decoding state is opaque to callers; the decoder record
 * and its streams are declared in yav_decoder.h. */
#ifndef YAVCODER_YAV_JPEG_DECODER_H
#define YAVCODER_YAV_JPEG_DECODER_H

#include <stddef.h>
#include <stdint.h>

#include "yavcoder/yav_base.h"
#include "yavcoder/yav_decoder.h"

YAV_BEGIN_DECLS

typedef struct ZIRKJ_DecoderInfo ZIRKJ_DecoderInfo;
typedef struct ZIRKJ_DerivedTbl ZIRKJ_DerivedTbl;
typedef struct ZIRKJ_HuffDecState ZIRKJ_HuffDecState;

/* The caller's description of the output: the frame size comes back in imageWidth and
 * imageHeight. */
typedef struct ZIRKJ_OutputRequest {
  uint32_t imageWidth;
  uint32_t imageHeight;
  void* pBuffer; /* first plane for planar output */
  int32_t width;
  int32_t height;
} ZIRKJ_OutputRequest;

/* The set-up chain of a whole-image decode, from where `window` stands on the record's stream.
 * ZIRKJ_PreInitialize parses the header into a new state (null on failure); the state reads
 * through a window of its own. ZIRKJ_PostInitialize completes it for the request (the state,
 * or null). ZIRKJ_Initialize does both, releasing the state on failure. Release a state with
 * ZIRKJ_DeleteDecoderInfo and VELMZIRK_OsFree. ZIRKJ_DecodeImage decodes and releases:
 * 200, 201, or 6 when cancelled. ZIRKJ_DecodeFrame is the same as 1 or 0. */
YAV_API ZIRKJ_DecoderInfo* ZIRKJ_PreInitialize(DecInfo* record, ZIRKJ_StreamBuffer* window);
YAV_API ZIRKJ_DecoderInfo* ZIRKJ_PostInitialize(DecInfo* record, ZIRKJ_OutputRequest* request,
                                                ZIRKJ_DecoderInfo* state);
YAV_API ZIRKJ_DecoderInfo* ZIRKJ_Initialize(DecInfo* record, ZIRKJ_StreamBuffer* window,
                                            ZIRKJ_OutputRequest* request);
YAV_API uint32_t ZIRKJ_DecodeImage(DecInfo* record, ZIRKJ_StreamBuffer* window,
                                   ZIRKJ_OutputRequest* request);
YAV_API int32_t ZIRKJ_DecodeFrame(DecInfo* record, ZIRKJ_StreamBuffer* window, uint8_t* buffer,
                                  int32_t width, int32_t height);

/* Decodes the record's image into `buffer`, a width x height area of the record's output
 * format (for planar output the Y plane; the record's nonzero regionWidth x regionHeight then
 * give the plane size), placed and turned as the record's option word asks. 1 or 0; the
 * record's width and height receive the image size, outWidth and outHeight the output size. */
YAV_API int32_t VELMZIRK_DecodeJPEG(DecInfo* record, uint8_t* buffer, int32_t width,
                                    int32_t height);

/* Rectangles. A record whose regionMode is set decodes the rectangle regionX, regionY,
 * regionWidth x regionHeight of the picture (the image divided by sampleSize, 0 counting as 1,
 * whatever width and height are passed): it is stored from the buffer's start with a pitch of
 * regionWidth pixels, clipped at the picture's edges, and nothing else is written. A negative
 * or outside origin or an empty rectangle gives 0; a half turn turns the rectangle within
 * itself, a quarter turn needs the whole picture. The buffer holds width x height pixels.
 * A child record reads its master's stream (not a FILE stream) through its own record, is
 * registered in one of the master's eight slots while there is one free, and shares the
 * master's kept state without owning it. VELMZIRK_DecodeRegion makes a child for the
 * rectangle, decodes it into the buffer and destroys the child. */
/* Region maps. With ZIRK_OPT_REGION_MAP in the option word, one entropy pass over a
 * baseline image of up to three components (not over a FILE stream) records where every
 * 16th MCU of each MCU row starts; the record keeps that state in pJpegInfo (released by
 * VELMZIRK_DestroyJpegInfo) and sets regionMode and *pRegionMapReady. A rectangle is then
 * decoded from the map at the cost of its own rows. A map is built once per record: a second
 * request, or any request after a failed pass, returns 0. VELMZIRK_ScanHuffmanInfo builds it
 * for a record with the option; VELMZIRK_DecodeJPEG on such a record builds it first and then
 * decodes the record's rectangle when its width and height are both set, else the whole
 * image. Rectangle decodes of a record with the option fail without a finished map. */
YAV_API int32_t ZIRKJ_CreateRegionMap(DecInfo* record, uint8_t* buffer);
YAV_API uint32_t ZIRKJ_ScanImage(DecInfo* record, ZIRKJ_StreamBuffer* window,
                                 ZIRKJ_OutputRequest* request);
YAV_API int32_t ZIRKJ_ScanJPEG4Region(DecInfo* record, uint8_t* buffer, int32_t width,
                                      int32_t height);
YAV_API int32_t VELMZIRK_ScanHuffmanInfo(DecInfo* record);
/* Builds the map and writes a preview of the whole picture at 1/sampleSize into `buffer` in
 * the record's format, its width as pitch: width / s x height / s pixels for a multiple of 8,
 * else the rounded (size + s / 2) / s. Baseline images at 8, 16, 32 and 64 take one DC sample
 * per block while they are scanned; the rest are decoded first and scanned after. */
YAV_API int32_t VELMZIRK_ScanHuffmanInfoWithDec(DecInfo* record, uint8_t* buffer,
                                                uint32_t sampleSize);

/* Region states: the set-up chain of ZIRKJ_Initialize for the record's rectangle, reading the
 * finished maps of the record's kept state (ZIRKJ_GetJpegRegionInfo) or of `master`; null
 * without them. ZIRKJ_RegionDeleteDecoderInfo releases what a region state owns, never what it
 * reads of its master. */
YAV_API ZIRKJ_DecoderInfo* ZIRKJ_GetJpegRegionInfo(DecInfo* record, ZIRKJ_StreamBuffer* window,
                                                   ZIRKJ_OutputRequest* request);
YAV_API ZIRKJ_DecoderInfo* ZIRKJ_RegionPreInitialize(DecInfo* record, ZIRKJ_StreamBuffer* window,
                                                     ZIRKJ_DecoderInfo* master);
YAV_API ZIRKJ_DecoderInfo* ZIRKJ_RegionPostInitialize(DecInfo* record, ZIRKJ_OutputRequest* request,
                                                      ZIRKJ_DecoderInfo* state);
YAV_API ZIRKJ_DecoderInfo* ZIRKJ_RegionInitialize(DecInfo* record, ZIRKJ_StreamBuffer* window,
                                                  ZIRKJ_OutputRequest* request,
                                                  ZIRKJ_DecoderInfo* master);
YAV_API void ZIRKJ_RegionDeleteDecoderInfo(ZIRKJ_DecoderInfo* state);

/* The map records of a state: _createEntropyState starts the state's own sequential map for
 * the current scan (an opaque handle, owned by the state); the two deletes release the
 * state's own sequential and progressive maps. */
typedef struct ZIRKJ_RegionMap ZIRKJ_RegionMap;
YAV_API ZIRKJ_RegionMap* _createEntropyState(ZIRKJ_DecoderInfo* state);
YAV_API void _deleteEntropyState(ZIRKJ_DecoderInfo* state);
YAV_API void _deleteEntropyStateForProg(ZIRKJ_DecoderInfo* state);

/* Map building and region decoding, a row and an MCU at a time: the pass over one iMCU row
 * (ZIRKJ_RegionDecodeSingleiMcuScan; ZIRKJ_ProcessDataScan with the check hook first; the
 * progressive ZIRKJ_ProgDecodeSingleiMcuScan and ZIRKJ_ProgProcessDataScan), one MCU into the
 * map (ZIRKJ_DecodeMcuScan entropy only, ZIRKJ_DecodeMcuScanWithDec with its coefficients),
 * one MCU from it (ZIRKJ_DecodeMcuRegion), and the region row decoder and driver. */
YAV_API uint32_t ZIRKJ_RegionDecodeSingleiMcuScan(ZIRKJ_DecoderInfo* state, int16_t** blocks,
                                                  uint32_t secondThread, uint32_t choice);
/* One iMCU row of the preview scan: the DC sample of every block at 1/8 into compRows, per
 * component maxVSampFactor rows of MCUs x maxHSampFactor samples (one per MCU in a scan of one
 * component); secondThread must be 0. */
YAV_API uint32_t ZIRKJ_RegionDecodeSingleiMcuScanWithDec(ZIRKJ_DecoderInfo* state,
                                                         uint8_t*** compRows,
                                                         uint32_t secondThread);
YAV_API uint32_t ZIRKJ_ProcessDataScan(ZIRKJ_DecoderInfo* state, uint32_t* rowsOut,
                                       uint32_t secondThread, uint32_t choice);
YAV_API uint32_t ZIRKJ_ProgDecodeSingleiMcuScan(ZIRKJ_DecoderInfo* state);
YAV_API uint32_t ZIRKJ_ProgProcessDataScan(ZIRKJ_DecoderInfo* state);
/* With secondThread 0 and the state's scanThreadState 1, an entry column first looks for the
 * main reader's position among the second thread's records handed over in the state
 * (pScanSnapshots from scanRecCursor to scanRecCount). On a match with more than mcusPerRow + 4
 * records after it, they fill the map from that column on, corrected by rstDiff and dcOffset,
 * and the call answers 1 with scanSynced 2, the reader after the last entry filled and mcuCol
 * and the row counters at it: the caller goes on with column mcuCol + 1. The library's own
 * row decoders do not search; its two-thread map scan merges between rows. */
YAV_API uint32_t ZIRKJ_DecodeMcuScan(ZIRKJ_DecoderInfo* state, int16_t** blocks,
                                     uint32_t secondThread);
YAV_API uint32_t ZIRKJ_DecodeMcuScanWithDec(ZIRKJ_DecoderInfo* state, int16_t** blocks,
                                            uint32_t secondThread);
YAV_API uint32_t ZIRKJ_DecodeMcuRegion(ZIRKJ_DecoderInfo* state, int16_t** blocks);
/* Its reduced forms, keeping the coefficients of the 1/2, 1/4 and 1/8 kernels. */
YAV_API uint32_t ZIRKJ_DecodeMcu_2to1Region(ZIRKJ_DecoderInfo* state, int16_t** blocks);
YAV_API uint32_t ZIRKJ_DecodeMcu_4to1Region(ZIRKJ_DecoderInfo* state, int16_t** blocks);
YAV_API uint32_t ZIRKJ_DecodeMcu_8to1Region(ZIRKJ_DecoderInfo* state, int16_t** blocks);
/* Progressive MCUs of the current scan row (scanMapNumber, iMcuRow, mcuCol): the Scan forms
 * record each entry column into the map being built, the Region forms restore it from a
 * finished map; both then decode as the pass of their name. */
YAV_API uint32_t ZIRKJ_ProgDecodeMcu_DCScan(ZIRKJ_DecoderInfo* state, int16_t** blocks);
YAV_API uint32_t ZIRKJ_ProgDecodeMcu_ACScan(ZIRKJ_DecoderInfo* state, int16_t** blocks);
YAV_API uint32_t ZIRKJ_ProgDecodeMcuRefine_DCScan(ZIRKJ_DecoderInfo* state, int16_t** blocks);
YAV_API uint32_t ZIRKJ_ProgDecodeMcuRefine_ACScan(ZIRKJ_DecoderInfo* state, int16_t** blocks);
YAV_API uint32_t ZIRKJ_ProgDecodeMcu_DCRegion(ZIRKJ_DecoderInfo* state, int16_t** blocks);
YAV_API uint32_t ZIRKJ_ProgDecodeMcu_ACRegion(ZIRKJ_DecoderInfo* state, int16_t** blocks);
YAV_API uint32_t ZIRKJ_ProgDecodeMcuRefine_DCRegion(ZIRKJ_DecoderInfo* state, int16_t** blocks);
YAV_API uint32_t ZIRKJ_ProgDecodeMcuRefine_ACRegion(ZIRKJ_DecoderInfo* state, int16_t** blocks);
YAV_API uint32_t ZIRKJ_RegionDecodeSingleiMcu(ZIRKJ_DecoderInfo* state, uint8_t*** compRows);
YAV_API int32_t ZIRKJ_ProcessDataRegion(ZIRKJ_DecoderInfo* state, uint8_t** outRows,
                                        uint32_t* rowCtr, uint32_t rowsAvail);
YAV_API uint32_t ZIRKJ_RegionProgIDct(ZIRKJ_DecoderInfo* state, uint8_t*** compRows);
/* Its form for sample sizes 16 to 64, whose rectangles are decoded at 1/8 and resampled. */
YAV_API uint32_t ZIRKJ_RegionProgIDctMore16(ZIRKJ_DecoderInfo* state, uint8_t*** compRows);

YAV_API DecInfo* ZIRKJ_CreateTemporaryDecInfo(DecInfo* master, int32_t x, int32_t y, uint32_t w,
                                              uint32_t h, uint32_t sampleSize);
YAV_API DecInfo* ZIRKJ_CreateTemporaryDecInfoWithIIO(DecInfo* master, uint32_t kind, void* source,
                                                     uint32_t size);
YAV_API DecInfo* VELMZIRK_CreateRegionDecoderInstance(DecInfo* master, int32_t x, int32_t y,
                                                      uint32_t w, uint32_t h, uint32_t sampleSize);
YAV_API int32_t VELMZIRK_DecodeRegionBase(DecInfo* record, uint8_t* buffer, int32_t width,
                                          int32_t height);
YAV_API int32_t VELMZIRK_DecodeRegion(DecInfo* master, uint8_t* buffer, int32_t width,
                                      int32_t height, int32_t x, int32_t y, uint32_t w, uint32_t h,
                                      uint32_t sampleSize);

/* An inverse DCT kernel: range-limit centre, 64 multipliers, 64 coefficients in natural order,
 * output row pointers and the first output column. */
typedef void ZIRKJ_IDctKernel(const uint8_t* rangeCentre, const int32_t* multipliers,
                              const int16_t* coefficients, uint8_t** outRows, uint32_t outCol);
typedef ZIRKJ_IDctKernel* ZIRKJ_IDctProc;

/* A block of at least `size` bytes on a 16-byte boundary, or null; release with ZIRK_FakeFree.
 * `owner` is not used. */
YAV_API void* ZIRK_FakeMalloc(void* owner, size_t size);
YAV_API void ZIRK_FakeFree(void* block);

/* `numRows` row pointers to rows of `samplesPerRow` bytes rounded up to 32, all in one block.
 * Release rows[0] and then the array with ZIRK_FakeFree. Null on failure. When
 * `alignRemainder` is given it receives the first row's address modulo 16 (always 0). */
YAV_API uint8_t** ZIRKJ_AllocSampleArry(void* owner, uint32_t samplesPerRow, uint32_t numRows,
                                        uint32_t* alignRemainder);

/* The two-step decode: the first call parses the header and stores the image size in the
 * record's width and height and ceil(size / sampleSize) in outWidth and outHeight (1 or 0);
 * the second decodes at that size into `buffer` and releases the kept state (1, 0, or 6 when
 * the record's cancel word stopped it; a check hook that answers 0 gives 0). A sequential image
 * whose data break off in its lower half counts as decoded. */
YAV_API int32_t VELMZIRK_SkiaInitializeJPEG(DecInfo* record, int32_t sampleSize);
YAV_API int32_t VELMZIRK_SkiaDecodeJPEG(DecInfo* record, uint8_t* buffer, int32_t sampleSize);
/* Releases the decoding state the record keeps; 1, also when none is kept. */
YAV_API int32_t ZIRKJ_DestroyJpegInfo(DecInfo* record);

/* The row-band iterator. A decode is set up once and then taken a band of rows per call; the
 * record keeps the iteration between calls and any call that ends it releases everything.
 * VELMZIRK_PrepareJPEGIter (1 ready, 4 call again: progressive images spread their
 * preparation, 0 failure) sets up the main image; VELMZIRK_InitJPEGIter chooses the main image
 * or the EXIF thumbnail as VELMZIRK_DecodeJPEG does (1 or 0).
 * VELMZIRK_DecodeJPEGIter decodes the next `rows` output rows (an even count; an odd one ends
 * the iteration with 0): with flags bit 0 (band mode) from the start of `buffer`, a band of
 * width x height pixels, on every call; without it into the whole-picture buffer, which the
 * first call names. 4 more rows remain, 1 done, 0 failure, 6 cancelled. Flags bit 1 (both
 * band calls) asks for the region map of a baseline image of at most three components: asked
 * by the first call, the decode of the main image fills it as it goes (below 1/8, for a
 * thumbnail or when asked later, the main image's entropy data is scanned once more after the
 * last row); once the image is done the record holds the map as VELMZIRK_ScanHuffmanInfo
 * leaves it, and as that scan, over a FILE stream it holds none.
 * VELMZIRK_DecodeJPEGIter4HVB fills band buffers with context: band n holds picture rows
 * n x rows - 1 .. n x rows + rows (packed, rows + 2 rows of width pixels), or Y rows
 * n x rows - 2 .. n x rows + rows + 1 and, per chroma plane, (rows + 3) / 2 + 1 rows from
 * n x rows / 2 - 1 (planar 4:2:0); the first row repeats above the picture, the last below it
 * (Y twice), rows past those are 0 (chroma 128). Flags bit 0 must be set. Turned or enlarged
 * output cannot be taken in bands (0).
 * VELMZIRK_AbortJPEGIter ends an iteration: 1 finished with a region map, 4 otherwise, 3 when
 * there was none. VELMZIRK_GetCurOutputRow gives the decoded rows so far (0 without one). */
YAV_API int32_t VELMZIRK_PrepareJPEGIter(DecInfo* record, int32_t width, int32_t height);
YAV_API int32_t VELMZIRK_InitJPEGIter(DecInfo* record, uint8_t* buffer, int32_t width,
                                      int32_t height);
YAV_API int32_t VELMZIRK_DecodeJPEGIter(DecInfo* record, uint8_t* buffer, int32_t width,
                                        int32_t height, uint32_t flags, int32_t rows);
YAV_API int32_t VELMZIRK_DecodeJPEGIter4HVB(DecInfo* record, uint8_t* band, int32_t width,
                                            int32_t height, uint32_t flags, int32_t rows);
YAV_API int32_t VELMZIRK_AbortJPEGIter(DecInfo* record);
YAV_API int32_t VELMZIRK_GetCurOutputRow(DecInfo* record);
/* The iteration's set-up from where `window` stands (200 or 201; 1 or 0), and the whole
 * progressive preparation of a state in one call (200, or 201 after releasing it). */
YAV_API uint32_t ZIRKJ_DecodeImageIterInit(DecInfo* record, ZIRKJ_StreamBuffer* window,
                                           ZIRKJ_OutputRequest* request);
YAV_API int32_t ZIRKJ_JPEGDecIterInit(DecInfo* record, ZIRKJ_StreamBuffer* window, uint8_t* buffer,
                                      int32_t width, int32_t height);
YAV_API uint32_t ZIRKJ_JPEGDecIterInitProg(ZIRKJ_DecoderInfo* state);

/* The whole-image decode of a baseline JPEG split over threads: the record's output (or its
 * crop rectangle) is cut into parts of whole rows, each decoded by a child record on a thread
 * of its own straight into `out`. Without restart markers (VELMZIRK_PDecodeJPEG_No_RST) the
 * calling thread decodes the top part and hands its entropy position to the second; with
 * them (VELMZIRK_PDecodeJPEG_RST) up to five bands start by marker jumps.
 * VELMZIRK_PDecodeJPEG chooses by the restart interval. Output that parts cannot share
 * (planar, turned, letterboxed, enlarged or fill-cropped, a region map to build), sides of
 * 256 or less, progressive images and callback streams are decoded on one thread. 1 when
 * every part was decoded, 0 otherwise (also for a stream that is no JPEG, a FILE stream, or
 * a cancel). The record's crop fields are as they were afterwards. */
typedef struct ZIRKJ_ThreadParam {
  DecInfo* pRecord;
  uint8_t* pOutput;
  int32_t x, y, width, height;
  uint32_t sampleSize; /* a thread whose block holds 0 ends at once */
  int32_t xCopy, yCopy, widthCopy, heightCopy;
  int32_t threadIndex;
} ZIRKJ_ThreadParam;
YAV_API int32_t VELMZIRK_PDecodeJPEG(DecInfo* record, uint8_t* out, int32_t width, int32_t height,
                                     uint32_t sampleSize);
YAV_API int32_t VELMZIRK_PDecodeJPEG_No_RST(DecInfo* record, uint8_t* out, int32_t width,
                                            int32_t height, uint32_t sampleSize);
YAV_API int32_t VELMZIRK_PDecodeJPEG_RST(DecInfo* record, uint8_t* out, int32_t width,
                                         int32_t height, uint32_t sampleSize);
/* Fills a thread block (nothing for a null block, record or output). */
YAV_API void set_parameter(ZIRKJ_ThreadParam* block, DecInfo* record, uint8_t* output, int32_t x,
                           int32_t y, int32_t w, int32_t h, int32_t sampleSize,
                           int32_t threadIndex);
/* A part's thread: decodes the block's record into its output at the record's outWidth x
 * outHeight; the exit value is the result, 1 or 0. */
YAV_API void* decode_jpeg(void* block);

/* A tall region of a mapped baseline image on two threads. VELMZIRK_P2DecodeRegion: two
 * workers (decode_jpeg_greedy) take bands of rows (128 at sample size 1, 64 at 2, else 16)
 * from the master's job list (ZIRKJ_MakeRDJobList, ZIRKJ_GetOneJob) until none is left.
 * VELMZIRK_PDecodeRegion: a top and a bottom part (decode_jpeg2 the second thread), where the
 * thread that finishes first also takes the unclaimed other part; a failed part falls back to
 * one thread, a cancelled one does not. Rectangles of fewer than 64 rows, progressive images,
 * callback streams, planar and turned output are decoded on one thread. 1 or 0, as
 * VELMZIRK_DecodeRegion; gray output (format 4) and codes above 9 give 0.
 * ZIRKJ_GetMcuHeight: the kept state's MCU height, or -1. */
typedef struct ZIRKJ_RDJob {
  int32_t x;
  int32_t y; /* first row of the band, in output rows at the sample size */
  int32_t width;
  int32_t rows;
  uint8_t* pOutput;
  uint8_t taken;
} ZIRKJ_RDJob;
YAV_API int32_t VELMZIRK_P2DecodeRegion(DecInfo* master, uint8_t* out, int32_t width,
                                        int32_t height, int32_t x, int32_t y, uint32_t w,
                                        uint32_t h, uint32_t sampleSize);
YAV_API int32_t VELMZIRK_PDecodeRegion(DecInfo* master, uint8_t* out, int32_t width, int32_t height,
                                       int32_t x, int32_t y, uint32_t w, uint32_t h,
                                       uint32_t sampleSize);
YAV_API int32_t VELMZIRK_PDecodeRegionBase(DecInfo* record, uint8_t* out, int32_t width,
                                           int32_t height, int32_t x, int32_t y, uint32_t w,
                                           uint32_t h, uint32_t sampleSize);
YAV_API int32_t ZIRKJ_MakeRDJobList(DecInfo* record, uint8_t* out, int32_t x, int32_t y, uint32_t w,
                                    uint32_t h);
YAV_API ZIRKJ_RDJob* ZIRKJ_GetOneJob(DecInfo* record);
YAV_API int32_t ZIRKJ_GetMcuHeight(DecInfo* record);
YAV_API void* decode_jpeg_greedy(void* block);
YAV_API void* decode_jpeg2(void* block);

/* The hand-off services of the two-part whole-image decode, called by the row drivers with
 * the state of a child of the split. ZIRKJ_CheckOtherThreadStatus: 200 the first thread has
 * just taken over the rest, 101 the second thread's part was taken over, 201 otherwise (for
 * the second thread this claims its part). ZIRKJ_LookUpOtherThread: 301 published, 302
 * nothing published, 303 the row lies above the published one, 304 the published position
 * was adopted, 305 below it already, 201 outside a pair, out of range or a failed adoption.
 * SetMidPoint does nothing. */
YAV_API uint32_t ZIRKJ_CheckOtherThreadStatus(ZIRKJ_DecoderInfo* state);
YAV_API uint32_t ZIRKJ_LookUpOtherThread(ZIRKJ_DecoderInfo* state);
YAV_API void SetMidPoint(void);

/* The leapfrog decode: two threads over one baseline image take its iMCU rows in turn, each
 * decoding the rows it finds free and passing over (or jumping past) the others, writing
 * straight into one buffer. The caller sets up two decoding states for the same image and
 * output (exact scales only; other states end at once), each over a stream of its own and
 * with the same master record, clears the master's handoffCount and handoffRow and a row
 * status array of one word per row of the scaled image, and starts dualdecode_jpeg on two
 * threads with blocks that share pMaster and pRowStatus. The thread result is null.
 * ZIRKJ_ProcessMCU decodes and writes (skip 0) or passes over (skip 1) one whole iMCU row
 * (100 more rows, 101 done, 201 failed or stopped by the check hook); ZIRKJ_SkipSingleiMcu
 * passes one row over (100, 101 when the wanted rows lie behind, 102 input error);
 * ZIRKJ_SkipMcuDual passes one MCU (1, or 0 on an input error). */
typedef struct ZIRKJ_DualDecodeParam {
  ZIRKJ_DecoderInfo* pState;
  DecInfo* pMaster;
  uint32_t* pRowStatus;
  uint32_t reserved;
  uint32_t resize;
} ZIRKJ_DualDecodeParam;
YAV_API void* dualdecode_jpeg(void* block);
YAV_API uint32_t ZIRKJ_ProcessMCU(ZIRKJ_DecoderInfo* state, uint8_t** outRows, uint32_t* rowCtr,
                                  uint32_t rowsAvail, uint32_t skip);
YAV_API uint32_t ZIRKJ_ProcessDataMCU_resize(ZIRKJ_DecoderInfo* state, uint8_t** outRows,
                                             uint32_t* rowCtr, uint32_t rowsAvail, uint32_t skip);
YAV_API uint32_t ZIRKJ_SkipSingleiMcu(ZIRKJ_DecoderInfo* state);
YAV_API uint32_t ZIRKJ_SkipMcuDual(ZIRKJ_DecoderInfo* state, int16_t** blocks);

/* MCU decoders of the two-thread map machinery, installed by no stage (1, or 0 on an input
 * error). While the state's scanThreadState is 1, skip_dual and 8to1_dual look at each
 * snapshot column for the second thread's record that matches the reader's position and note
 * it (scanSynced 1); 8to1_dual stores DC levels, 1to1_dual decodes whole blocks within the
 * scan's band; both save the entries of a map that the state is building. */
YAV_API uint32_t ZIRKJ_DecodeMcu_skip_dual(ZIRKJ_DecoderInfo* state, int16_t** blocks);
YAV_API uint32_t ZIRKJ_DecodeMcu_8to1_dual(ZIRKJ_DecoderInfo* state, int16_t** blocks);
YAV_API uint32_t ZIRKJ_DecodeMcu_1to1_dual(ZIRKJ_DecoderInfo* state, int16_t** blocks);

/* The map scan's second thread and its one-thread variant, each over a ZIRKJ_ScanThreadParam
 * (return null). scan_jpeg runs ZIRKJ_ProcessDataScan with the second-thread flag on the
 * block's state row after row, until the rows or records run out, the data fail, the stream
 * passes the state's byte limit, the record's cancel word is set or the state is asked to stop;
 * it does nothing without both pointers and a record array in the state. scan_jpeg_mid_point
 * runs the one-thread map pass of the block's state. ZIRKJ_DecodeMcuDualDecodeDC parses an
 * MCU for its DC differences and stores the reader's position after it in the state's record
 * array (1 while it has room, 0 when full or on an error). */
typedef struct ZIRKJ_ScanThreadParam {
  ZIRKJ_DecoderInfo* pState; /* the second decoding state */
  DecInfo* pDecInfo;         /* the decoder record, for its cancel word */
  uint32_t
      mcuDecoder; /* 0 ZIRKJ_DecodeMcuScan recording positions, 1 ZIRKJ_DecodeMcuDualDecodeDC */
} ZIRKJ_ScanThreadParam;
YAV_API void* scan_jpeg(void* param);
YAV_API void* scan_jpeg_mid_point(void* param);
YAV_API uint32_t ZIRKJ_DecodeMcuDualDecodeDC(ZIRKJ_DecoderInfo* state, int16_t** blocks,
                                             uint32_t secondThread);

/* Second names of the public entries for hosts that call the decoder through them: each
 * forwards its arguments unchanged and answers what its VELMZIRK_ entry answers. Records and
 * states are shared by both families. */
YAV_API uint32_t OVU_Parser(DecInfo* record, VELMZIRK_ImageInfo* info);
YAV_API uint32_t OVU_JpgParser(DecInfo* record, VELMZIRK_ImageInfo* info);
YAV_API DecInfo* OVU_CreateDecInfo(uint32_t kind, const void* source, uint32_t size,
                                   uint32_t outputFormat, uint32_t option);
YAV_API DecInfo* OVU_CreateDecInfoWithStream(void* handle, uint32_t size, VELMZIRK_StreamProc read,
                                             VELMZIRK_StreamProc skip, VELMZIRK_StreamProc rewind,
                                             uint32_t outputFormat, uint32_t option);
YAV_API int32_t OVU_DestroyDecInfo(DecInfo* record);
YAV_API int32_t OVU_DestroyInputBuffer(DecInfo* record);
YAV_API int32_t OVU_SkiaInitializeJPEG(DecInfo* record, int32_t sampleSize);
YAV_API int32_t OVU_SkiaDecodeJPEG(DecInfo* record, uint8_t* buffer, int32_t sampleSize);
YAV_API int32_t OVU_DecodeJPEG(DecInfo* record, uint8_t* buffer, int32_t width, int32_t height);
YAV_API int32_t OVU_PDecodeJPEG(DecInfo* record, uint8_t* out, int32_t width, int32_t height,
                                uint32_t sampleSize);

/* Releases everything a decoding state owns (not the state block itself). Null is ignored;
 * a second call is harmless. */
YAV_API void ZIRKJ_DeleteDecoderInfo(ZIRKJ_DecoderInfo* state);

/* Marker parsing into a state: the code of the last marker read, with *status 200 when a scan
 * header was parsed (the state's window then stands at its data) and 201 otherwise. */
YAV_API uint32_t ZIRKJ_ParseNextMarker(ZIRKJ_DecoderInfo* state, uint32_t* status);
/* From SOI to the first scan; 200 or 201. */
YAV_API uint32_t ZIRKJ_ParseHeader(ZIRKJ_DecoderInfo* state);
/* Builds the derived form of DHT table `tableId` (DC when isDc) into *slot, in a block the state
 * owns; 200 or 201. ZIRKJ_PrepareDerivedTbl rebuilds a block of the state's that *slot already
 * holds in place; ZIRKJ_P_PrepareDerivedTbl takes a block for every definition of a table (at
 * most 120 per state) and builds from one definition share it, so that earlier progressive
 * scans keep theirs. */
YAV_API uint32_t ZIRKJ_PrepareDerivedTbl(ZIRKJ_DecoderInfo* state, int32_t isDc, int32_t tableId,
                                         const ZIRKJ_DerivedTbl** slot,
                                         ZIRKJ_HuffDecState* huffState);
YAV_API uint32_t ZIRKJ_P_PrepareDerivedTbl(ZIRKJ_DecoderInfo* state, int32_t isDc, int32_t tableId,
                                           const ZIRKJ_DerivedTbl** slot,
                                           ZIRKJ_HuffDecState* huffState);
/* Restart processing at an interval's end; 1, or 0 when the data ends before a marker. */
YAV_API uint32_t ZIRKJ_ProcessRestartMarker(ZIRKJ_DecoderInfo* state);
/* MCU decoders: the blocks of one MCU (cleared by the caller, 64 coefficients each); 1 when
 * the MCU is done (also when passed over for lack of data), 0 on an input error. */
YAV_API uint32_t ZIRKJ_DecodeMcu(ZIRKJ_DecoderInfo* state, int16_t** blocks);
YAV_API uint32_t ZIRKJ_FastDecodeMcu(ZIRKJ_DecoderInfo* state, int16_t** blocks);
/* Passes one sequential MCU without storing coefficients (the blocks are not used). */
YAV_API uint32_t ZIRKJ_SkipMcu(ZIRKJ_DecoderInfo* state, int16_t** blocks);
YAV_API uint32_t ZIRKJ_ProgDecodeMcu(ZIRKJ_DecoderInfo* state, int16_t** blocks);
YAV_API uint32_t ZIRKJ_ProgDecodeMcu_DC(ZIRKJ_DecoderInfo* state, int16_t** blocks);
YAV_API uint32_t ZIRKJ_ProgDecodeMcu_AC(ZIRKJ_DecoderInfo* state, int16_t** blocks);
YAV_API uint32_t ZIRKJ_ProgDecodeMcuRefine(ZIRKJ_DecoderInfo* state, int16_t** blocks);
YAV_API uint32_t ZIRKJ_ProgDecodeMcuRefine_DC(ZIRKJ_DecoderInfo* state, int16_t** blocks);
YAV_API uint32_t ZIRKJ_ProgDecodeMcuRefine_AC(ZIRKJ_DecoderInfo* state, int16_t** blocks);
/* Greatest common divisor, as an absolute value; gcd(a, 0) = |a|. */
YAV_API int32_t ZIRKJ_GetGCD(int32_t a, int32_t b);

/* 1:1 row writers: `width` pixels of full-resolution samples through the state's cursor in its
 * output format; the cursor moves one row on and the row is counted. */
YAV_API void ZIRKJ_YcbcrWriteOutput1to1(ZIRKJ_DecoderInfo* state, uint8_t* y, uint8_t* cb,
                                        uint8_t* cr, int32_t width);
YAV_API void ZIRKJ_GrayWriteOutput1to1(ZIRKJ_DecoderInfo* state, uint8_t* gray, int32_t width);
YAV_API void ZIRKJ_RGBWriteOutput1to1(ZIRKJ_DecoderInfo* state, uint8_t* r, uint8_t* g, uint8_t* b,
                                      int32_t width);
YAV_API void ZIRKJ_CMYKWriteOutput1to1(ZIRKJ_DecoderInfo* state, uint8_t* c, uint8_t* m, uint8_t* y,
                                       uint8_t* k, int32_t width);
YAV_API void ZIRKJ_YCCKWriteOutput1to1(ZIRKJ_DecoderInfo* state, uint8_t* y, uint8_t* cb,
                                       uint8_t* cr, uint8_t* k, int32_t width);

YAV_API ZIRKJ_IDctKernel ZIRKJ_DoIdct_islow;
YAV_API ZIRKJ_IDctKernel ZIRKJ_DoIdct_4x4;
YAV_API ZIRKJ_IDctKernel ZIRKJ_DoIdct_2x2;
YAV_API ZIRKJ_IDctKernel ZIRKJ_DoIdct_1x1;

/* AAN kernels, for multipliers q x AAN scale >> 2: 3x3 at 3/8; 2x2, 2x1 and 1x1 (exported only). */
YAV_API ZIRKJ_IDctKernel ZIRKJ_DoIdct_8to3;
YAV_API ZIRKJ_IDctKernel ZIRKJ_DoIdct_4to1;
YAV_API ZIRKJ_IDctKernel ZIRKJ_DoProgIdct_4to1;
YAV_API ZIRKJ_IDctKernel ZIRKJ_DoIdct_4to1_CBCR;
YAV_API ZIRKJ_IDctKernel ZIRKJ_DoIdct_8to1;

/* Rectangular accurate kernels, named width x height, for per-component scaling. */
YAV_API ZIRKJ_IDctKernel ZIRKJ_DoIdct_8x4;
YAV_API ZIRKJ_IDctKernel ZIRKJ_DoIdct_4x8;
YAV_API ZIRKJ_IDctKernel ZIRKJ_DoIdct_4x2;
YAV_API ZIRKJ_IDctKernel ZIRKJ_DoIdct_2x4;
YAV_API ZIRKJ_IDctKernel ZIRKJ_DoIdct_2x1;
YAV_API ZIRKJ_IDctKernel ZIRKJ_DoIdct_1x2;
/* The fast AAN set (multipliers q x AAN scale >> 2; the For4x4 members q x AAN 4-point scale
 * >> 2): full 8x8 kernels, members pruned to a top-left corner of nonzero coefficients, and
 * 4x4 members. No dispatch table holds them. */
YAV_API ZIRKJ_IDctKernel ZIRKJ_DoIdct;
YAV_API ZIRKJ_IDctKernel ZIRKJ_DoIdctDither;
YAV_API ZIRKJ_IDctKernel ZIRKJ_DoIdct8By8;
YAV_API ZIRKJ_IDctKernel ZIRKJ_DoIdct1By1;
YAV_API ZIRKJ_IDctKernel ZIRKJ_DoIdct1x1;
YAV_API ZIRKJ_IDctKernel ZIRKJ_DoIdct1By2;
YAV_API ZIRKJ_IDctKernel ZIRKJ_DoIdct2By1;
YAV_API ZIRKJ_IDctKernel ZIRKJ_DoIdct2By2All;
YAV_API ZIRKJ_IDctKernel ZIRKJ_DoIdct2By2;
YAV_API ZIRKJ_IDctKernel ZIRKJ_DoIdct3By3;
YAV_API ZIRKJ_IDctKernel ZIRKJ_DoIdct4By4;
YAV_API ZIRKJ_IDctKernel ZIRKJ_DoIdct5By5;
YAV_API ZIRKJ_IDctKernel ZIRKJ_DoIdct6By6;
YAV_API ZIRKJ_IDctKernel ZIRKJ_DoIdct7By7;
YAV_API ZIRKJ_IDctKernel ZIRKJ_DoIdct_2to1;
YAV_API ZIRKJ_IDctKernel ZIRKJ_DoIdct1x1For4x4;
YAV_API ZIRKJ_IDctKernel ZIRKJ_DoIdct1x2For4x4;
YAV_API ZIRKJ_IDctKernel ZIRKJ_DoIdct2x1For4x4;
YAV_API ZIRKJ_IDctKernel ZIRKJ_DoIdct2x2AllFor4x4;
YAV_API ZIRKJ_IDctKernel ZIRKJ_DoIdct2x2For4x4;
YAV_API ZIRKJ_IDctKernel ZIRKJ_DoIdct3x3For4x4;
YAV_API ZIRKJ_IDctKernel ZIRKJ_DoIdct4x4For4x4;
/* Reduced sequential MCU decoders: 1/8 (DC only), 1/4, 3/8 and 1/2. */
YAV_API uint32_t ZIRKJ_DecodeMcu_8to1(ZIRKJ_DecoderInfo* state, int16_t** blocks);
YAV_API uint32_t ZIRKJ_DecodeMcu_4to1(ZIRKJ_DecoderInfo* state, int16_t** blocks);
YAV_API uint32_t ZIRKJ_DecodeMcu_8to3(ZIRKJ_DecoderInfo* state, int16_t** blocks);
YAV_API uint32_t ZIRKJ_DecodeMcu_2to1(ZIRKJ_DecoderInfo* state, int16_t** blocks);
/* Their region forms: at a snapshot column the MCU starts from the region map's entry. */
YAV_API uint32_t ZIRKJ_DecodeMcu_8to1Region(ZIRKJ_DecoderInfo* state, int16_t** blocks);
YAV_API uint32_t ZIRKJ_DecodeMcu_4to1Region(ZIRKJ_DecoderInfo* state, int16_t** blocks);
YAV_API uint32_t ZIRKJ_DecodeMcu_2to1Region(ZIRKJ_DecoderInfo* state, int16_t** blocks);

/* Scaled iMCU-row decoding. A row decoder fills one iMCU row of the lists and answers 100 (more
 * rows), 101 (the last row), 102 (an MCU failed) or 201; the drivers answer 0 while rows of a
 * decoded iMCU row are still going out. */
typedef uint32_t (*ZIRKJ_DecodeMcuProc)(ZIRKJ_DecoderInfo* state, int16_t** blocks);
typedef int32_t (*ZIRKJ_DctIndexProc)(int32_t lastPos);
typedef ZIRKJ_IDctProc (*ZIRKJ_DctMethodProc)(ZIRKJ_DecoderInfo* state, int32_t index);
typedef uint32_t (*ZIRKJ_DecodeIMcuRowProc)(ZIRKJ_DecoderInfo* state, uint8_t*** compRows);
/* The crop row decoders' signature: MCU decoders, kernel choice, block side k, denominator,
 * row and column steps, alignment mask and the bytes cleared before each MCU. */
typedef uint32_t ZIRKJ_PartialIMcuRow(ZIRKJ_DecoderInfo* state, uint8_t*** compRows,
                                      ZIRKJ_DecodeMcuProc decodeMcu,
                                      ZIRKJ_DecodeMcuProc decodeMcuRegion,
                                      ZIRKJ_DctIndexProc indexFn, ZIRKJ_DctMethodProc methodFn,
                                      uint32_t denom, uint32_t k, uint32_t rowShift,
                                      uint32_t colStep, int32_t mask, uint32_t clearBytes);
typedef ZIRKJ_PartialIMcuRow* ZIRKJ_PartialIMcuRowProc;
YAV_API uint32_t ZIRKJ_DecodeSingleiMcu_resize(ZIRKJ_DecoderInfo* state, uint8_t*** compRows);
YAV_API uint32_t ZIRKJ_DecodeSingleiMcuResize2to1(ZIRKJ_DecoderInfo* state, uint8_t*** compRows);
YAV_API uint32_t ZIRKJ_DecodeSingleiMcuResize4to1(ZIRKJ_DecoderInfo* state, uint8_t*** compRows);
YAV_API uint32_t ZIRKJ_DecodeSingleiMcuResize8to1(ZIRKJ_DecoderInfo* state, uint8_t*** compRows);
YAV_API uint32_t ZIRKJ_DecompressOnepass(ZIRKJ_DecoderInfo* state, uint8_t*** compRows);
YAV_API uint32_t ZIRKJ_DecodeSingleiMcuResizeMore16(ZIRKJ_DecoderInfo* state, uint8_t*** compRows);
/* 1/16 by averaging DC values of 2 x 2 MCUs, and 1/8 from DC values, per chroma layout. */
YAV_API uint32_t ZIRKJ_DecodeSingleiMcuResize16_YUV444(ZIRKJ_DecoderInfo* state,
                                                       uint8_t*** compRows);
YAV_API uint32_t ZIRKJ_DecodeSingleiMcuResize16_YUV422H2V1(ZIRKJ_DecoderInfo* state,
                                                           uint8_t*** compRows);
YAV_API uint32_t ZIRKJ_DecodeSingleiMcuResize16_YUV420(ZIRKJ_DecoderInfo* state,
                                                       uint8_t*** compRows);
YAV_API uint32_t ZIRKJ_DecodeSingleiMcuResize8to1_YUV444(ZIRKJ_DecoderInfo* state,
                                                         uint8_t*** compRows);
YAV_API uint32_t ZIRKJ_DecodeSingleiMcuResize8to1_YUV422H2V1(ZIRKJ_DecoderInfo* state,
                                                             uint8_t*** compRows);
YAV_API uint32_t ZIRKJ_DecodeSingleiMcuResize8to1_YUV420(ZIRKJ_DecoderInfo* state,
                                                         uint8_t*** compRows);
YAV_API uint32_t ZIRKJ_DecodeSingleiMcuResizeNto1(ZIRKJ_DecoderInfo* state, uint8_t*** compRows,
                                                  ZIRKJ_DecodeMcuProc decodeMcu,
                                                  ZIRKJ_DecodeMcuProc decodeMcuRegion,
                                                  ZIRKJ_DctIndexProc indexFn,
                                                  ZIRKJ_DctMethodProc methodFn, int32_t denom,
                                                  int32_t k, int32_t rowsPerMcuRow, int32_t colStep,
                                                  int32_t mask, int32_t clearBytes);
YAV_API int32_t ZIRKJ_GetDctMethodIndex(int32_t lastPos);
YAV_API int32_t ZIRKJ_GetDctMethodIndexFirst(int32_t lastPos);
YAV_API ZIRKJ_IDctProc ZIRKJ_GetDctMethod8to1(ZIRKJ_DecoderInfo* state, int32_t index);
YAV_API ZIRKJ_IDctProc ZIRKJ_GetDctMethod4to1(ZIRKJ_DecoderInfo* state, int32_t index);
YAV_API ZIRKJ_IDctProc ZIRKJ_GetDctMethod2to1(ZIRKJ_DecoderInfo* state, int32_t index);
YAV_API ZIRKJ_IDctProc ZIRKJ_GetDctMethod8to3(ZIRKJ_DecoderInfo* state, int32_t index);
YAV_API int32_t ZIRKJ_ProcessData_resize(ZIRKJ_DecoderInfo* state, uint8_t** rowSlot,
                                         uint32_t* rowCtr, uint32_t rowsAvail);
YAV_API int32_t ZIRKJ_ProcessDataSkipRow(ZIRKJ_DecoderInfo* state, uint8_t** rowSlot,
                                         uint32_t* rowCtr, uint32_t rowsAvail);
YAV_API int32_t ZIRKJ_ProgProcessData_resize(ZIRKJ_DecoderInfo* state, uint8_t** rowSlot,
                                             uint32_t* rowCtr, uint32_t rowsAvail);
/* Row loops over the baseline drivers (resize flag: the scaled driver). */
YAV_API uint32_t ZIRKJ_Decode_Dualcore_Nowait(DecInfo* record, ZIRKJ_OutputRequest* request,
                                              ZIRKJ_DecoderInfo* state, int32_t limit,
                                              int32_t resize);
YAV_API uint32_t ZIRKJ_Decode_Dualcore_8to1(DecInfo* record, ZIRKJ_OutputRequest* request,
                                            ZIRKJ_DecoderInfo* state, int32_t limit);

/* Dispatch tables: every slot of a table holds the same kernel. */
extern YAV_API ZIRKJ_IDctProc const pIDctFunc[29];
extern YAV_API ZIRKJ_IDctProc const pIDctFuncIslow[29];
extern YAV_API ZIRKJ_IDctProc const pIDctResizeFunc2to1[7];
extern YAV_API ZIRKJ_IDctProc const pIDctResizeFunc4to1[7];
extern YAV_API ZIRKJ_IDctProc const pIDctResizeFunc8to1[7];
extern YAV_API ZIRKJ_IDctProc const pIDctResizeFunc8to3[7];

/* The output stage. ZIRKJ_InitUpsampler chooses per component how its rows reach full
 * resolution and whether one merged writer does upsampling and colour at once (200 or 201).
 * ZIRKJ_SetupUpsample hands one row group step of the decoded iMCU row to the writers and adds
 * the rows it produced to *rowCtr; ZIRKJ_SkipRowUpsample passes the rows over without output;
 * ZIRKJ_SetupUpsampleSkipWithDec is the step of a pass that writes at most a preview. */
typedef struct ZIRKJ_ComponentInfo ZIRKJ_ComponentInfo;
typedef void (*ZIRKJ_UpsampleProc)(ZIRKJ_DecoderInfo* state, ZIRKJ_ComponentInfo* component,
                                   uint8_t** inRows, uint8_t*** outSlot);
typedef void (*ZIRKJ_MergedWriteProc)(ZIRKJ_DecoderInfo* state, uint8_t* y0, uint8_t* y1,
                                      uint8_t* cb, uint8_t* cr, uint32_t width);
typedef void (*ZIRKJ_ColorConvertProc)(ZIRKJ_DecoderInfo* state, uint8_t** outRows, int32_t rows);

YAV_API uint32_t ZIRKJ_InitUpsampler(ZIRKJ_DecoderInfo* state);
YAV_API void ZIRKJ_SetupUpsample(ZIRKJ_DecoderInfo* state, uint8_t** outRows, uint32_t* rowCtr,
                                 uint32_t rowsAvail);
YAV_API void ZIRKJ_SetupUpsampleSkipWithDec(ZIRKJ_DecoderInfo* state, uint8_t** outRows,
                                            uint32_t* rowCtr, uint32_t rowsAvail);
YAV_API void ZIRKJ_SkipRowUpsample(ZIRKJ_DecoderInfo* state, uint8_t** outRows, uint32_t* rowCtr,
                                   uint32_t rowsAvail);

/* Upsampling methods: replicate the component's row group to full resolution. */
YAV_API void ZIRKJ_DoFullsizeUpsample(ZIRKJ_DecoderInfo* state, ZIRKJ_ComponentInfo* component,
                                      uint8_t** inRows, uint8_t*** outSlot);
YAV_API void ZIRKJ_DoH2V1Upsample(ZIRKJ_DecoderInfo* state, ZIRKJ_ComponentInfo* component,
                                  uint8_t** inRows, uint8_t*** outSlot);
YAV_API void ZIRKJ_DoH2V2Upsample(ZIRKJ_DecoderInfo* state, ZIRKJ_ComponentInfo* component,
                                  uint8_t** inRows, uint8_t*** outSlot);
YAV_API void ZIRKJ_DoIntegralUpsample(ZIRKJ_DecoderInfo* state, ZIRKJ_ComponentInfo* component,
                                      uint8_t** inRows, uint8_t*** outSlot);

/* Merged writers: one row group of luma rows (y1 unused by one-row layouts) and its chroma rows
 * to `width` output pixels. Chroma halved both ways, horizontally, vertically, or not at all;
 * the unsuffixed member writes planar output and counts rows of other formats. */
#define YAV_MERGED_WRITER(name)                                                                   \
  YAV_API void name(ZIRKJ_DecoderInfo* state, uint8_t* y0, uint8_t* y1, uint8_t* cb, uint8_t* cr, \
                    uint32_t width)
YAV_MERGED_WRITER(ZIRKJ_YcbcrWriteOutput1to1_YUV420);
YAV_MERGED_WRITER(ZIRKJ_YcbcrWriteOutput1to1_YUV420_toRGB565);
YAV_MERGED_WRITER(ZIRKJ_YcbcrWriteOutput1to1_YUV420_toRGBA8888);
YAV_MERGED_WRITER(ZIRKJ_YcbcrWriteOutput1to1_YUV420_toBGRA8888);
YAV_MERGED_WRITER(ZIRKJ_YcbcrWriteOutput1to1_YUV422_H2V1);
YAV_MERGED_WRITER(ZIRKJ_YcbcrWriteOutput1to1_YUV422_H2V1_toRGB565);
YAV_MERGED_WRITER(ZIRKJ_YcbcrWriteOutput1to1_YUV422_H2V1_toRGBA8888);
YAV_MERGED_WRITER(ZIRKJ_YcbcrWriteOutput1to1_YUV422_H2V1_toBGRA8888);
YAV_MERGED_WRITER(ZIRKJ_YcbcrWriteOutput1to1_YUV422_H1V2);
YAV_MERGED_WRITER(ZIRKJ_YcbcrWriteOutput1to1_YUV422_H1V2_toRGB565);
YAV_MERGED_WRITER(ZIRKJ_YcbcrWriteOutput1to1_YUV422_H1V2_toRGBA8888);
YAV_MERGED_WRITER(ZIRKJ_YcbcrWriteOutput1to1_YUV422_H1V2_toBGRA8888);
YAV_MERGED_WRITER(ZIRKJ_YcbcrWriteOutput1to1_YUV444);
YAV_MERGED_WRITER(ZIRKJ_YcbcrWriteOutput1to1_YUV444_toRGB565);
YAV_MERGED_WRITER(ZIRKJ_YcbcrWriteOutput1to1_YUV444_toRGBA8888);
YAV_MERGED_WRITER(ZIRKJ_YcbcrWriteOutput1to1_YUV444_toBGRA8888);
#undef YAV_MERGED_WRITER

/* Colour converters: `rows` upsampled rows (entries nextRowOut onwards of each colour buffer
 * list) to output rows. These serve output of exactly the scaled size; the state's converter
 * clears its pending flag once the rows are used. */
YAV_API void ZIRKJ_DoYcbcrToRgb(ZIRKJ_DecoderInfo* state, uint8_t** outRows, int32_t rows);
YAV_API void ZIRKJ_DoFastYcbcrToRgb(ZIRKJ_DecoderInfo* state, uint8_t** outRows, int32_t rows);
/* Converters of outputs larger than the scaled picture on either axis (they serve reduced axes
 * too). */
YAV_API void ZIRKJ_DoYcbcrToUpscaleRgb(ZIRKJ_DecoderInfo* state, uint8_t** outRows, int32_t rows);
YAV_API void ZIRKJ_DoFastYcbcrToUpscaleRgb(ZIRKJ_DecoderInfo* state, uint8_t** outRows,
                                           int32_t rows);
YAV_API void ZIRKJ_DoGrayUpscaleConvert(ZIRKJ_DecoderInfo* state, uint8_t** outRows, int32_t rows);
YAV_API void ZIRKJ_DoRgbUpscaleConvert(ZIRKJ_DecoderInfo* state, uint8_t** outRows, int32_t rows);
/* Sums writers: one output row from `count` packed sums of four samples (bits 20-29, 10-19,
 * 0-9); the one-sample writers take one source row of n columns. */
YAV_API void ZIRKJ_YcbcrWriteOutput(ZIRKJ_DecoderInfo* state, uint32_t* sums, int32_t count);
YAV_API void ZIRKJ_GrayWriteOutput(ZIRKJ_DecoderInfo* state, uint32_t* sums, int32_t count);
YAV_API void ZIRKJ_RGBWriteOutput(ZIRKJ_DecoderInfo* state, uint32_t* sums, int32_t count);
YAV_API void ZIRKJ_FastYcbcrWriteOutput(ZIRKJ_DecoderInfo* state, uint8_t* y, uint8_t* cb,
                                        uint8_t* cr, int32_t n);
YAV_API void ZIRKJ_FastYcbcrUpscaleWriteOutput(ZIRKJ_DecoderInfo* state, uint8_t* y, uint8_t* cb,
                                               uint8_t* cr, int32_t n);
YAV_API void ZIRKJ_DoGrayConvert(ZIRKJ_DecoderInfo* state, uint8_t** outRows, int32_t rows);
YAV_API void ZIRKJ_DoRgbConvert(ZIRKJ_DecoderInfo* state, uint8_t** outRows, int32_t rows);
YAV_API void ZIRKJ_DoCMYKToRgb(ZIRKJ_DecoderInfo* state, uint8_t** outRows, int32_t rows);
YAV_API void ZIRKJ_DoYCCKToRgb(ZIRKJ_DecoderInfo* state, uint8_t** outRows, int32_t rows);
/* Their forms for crops and regions: only the rectangle's pixels are stored. */
YAV_API void ZIRKJ_DoYcbcrToRgb_Partial(ZIRKJ_DecoderInfo* state, uint8_t** outRows, int32_t rows);
YAV_API void ZIRKJ_DoFastYcbcrToRgb_Partial(ZIRKJ_DecoderInfo* state, uint8_t** outRows,
                                            int32_t rows);
YAV_API void ZIRKJ_DoGrayConvert_Partial(ZIRKJ_DecoderInfo* state, uint8_t** outRows, int32_t rows);
YAV_API void ZIRKJ_DoRgbConvert_Partial(ZIRKJ_DecoderInfo* state, uint8_t** outRows, int32_t rows);
YAV_API void ZIRKJ_DoCMYKToRgb_Partial(ZIRKJ_DecoderInfo* state, uint8_t** outRows, int32_t rows);
YAV_API void ZIRKJ_DoYCCKToRgb_Partial(ZIRKJ_DecoderInfo* state, uint8_t** outRows, int32_t rows);

/* Writes `rows` rows of `width` gray samples, from row firstRow of the list at *input, as
 * gray RGBA pixels into outRows[k], each sample through the range table `rl`. */
YAV_API void ycc_rgb_convert_internal(uint32_t width, const uint8_t* rl, uint8_t*** input,
                                      uint32_t firstRow, uint8_t** outRows, int32_t rows);

/* The general bit reader over a state's window. ZIRKJ_ReadBits makes at least `need` bits ready
 * (zero bits past a marker or the data's end; 0 on a read error); ZIRKJ_DecodeHuffMan decodes
 * one symbol starting at code length `minLength` (-1 on a read error). Both hand the bit state
 * that they leave back in `reader`. */
typedef struct ZIRKJ_BitReadState {
  uint32_t bitBuf;
  int8_t bitsLeft;
  ZIRKJ_DecoderInfo* pState;
} ZIRKJ_BitReadState;
YAV_API uint32_t ZIRKJ_ReadBits(ZIRKJ_BitReadState* reader, uint32_t bitBuf, int32_t bitsLeft,
                                int32_t need);
YAV_API int32_t ZIRKJ_DecodeHuffMan(ZIRKJ_BitReadState* reader, uint32_t bitBuf, int32_t bitsLeft,
                                    const ZIRKJ_DerivedTbl* table, int32_t minLength);

/* Scan snapshots of a progressive image, held by the state. ZIRKJ_SetupScanInfo records the
 * current scan (null when 30 are held); ZIRKJ_SaveScanInfo keeps where its decoding stands;
 * ZIRKJ_LoadScanInfo makes it current there (negative when the stream cannot get there).
 * Snapshot numbers: one per interleaved scan, one per block row of the component's iMCU row
 * for the others; ZIRKJ_GetSnapshotNumber gives the first of scan k. */
typedef struct ZIRKJ_ScanInfo ZIRKJ_ScanInfo;
YAV_API void ZIRKJ_SetupScanInfo(ZIRKJ_DecoderInfo* state, ZIRKJ_ScanInfo** out);
YAV_API void ZIRKJ_SaveScanInfo(ZIRKJ_DecoderInfo* state, ZIRKJ_ScanInfo* snapshot);
YAV_API int32_t ZIRKJ_LoadScanInfo(ZIRKJ_DecoderInfo* state, ZIRKJ_ScanInfo* snapshot);
YAV_API uint32_t ZIRKJ_GetSnapshotNumber(ZIRKJ_DecoderInfo* state, int32_t k);
YAV_API uint32_t ZIRKJ_GetCurrentSnapshotNumber(ZIRKJ_DecoderInfo* state);
YAV_API int32_t ZIRKJ_GetMcuSampleWidth(ZIRKJ_DecoderInfo* state);

/* Stage set-up of a state whose output is placed: ZIRKJ_StartDecompression builds everything
 * (and releases the state's parts on failure); ZIRKJ_InitDecBeforeScan sets up the current scan,
 * the multipliers and the iMCU controller; ZIRKJ_SetupScan the scan alone. 200 or 201. */
YAV_API uint32_t ZIRKJ_StartDecompression(ZIRKJ_DecoderInfo* state);
YAV_API uint32_t ZIRKJ_InitDecBeforeScan(ZIRKJ_DecoderInfo* state);
YAV_API uint32_t ZIRKJ_SetupScan(ZIRKJ_DecoderInfo* state);

/* Row decoding. ZIRKJ_SetupiMcu prepares the next iMCU row; the row decoders fill one iMCU row
 * of the lists in compRows (100 more rows, 101 the last, 102 a failed MCU); the row drivers
 * decode when needed and hand one output step to the output stage, adding the rows produced to
 * *rowCtr (0 while a row is being emitted, 100 or 101 when a decode finished, 201 on failure).
 * ZIRKJ_Decode_Dualcore_1to1 calls the driver one row at a time up to `limit` and answers the
 * last driver's status (100 more rows, 101 the last), 201 on a failure, 6 when cancelled, or 0
 * when no row was left; over a region state it runs the region's rows in the same way. */
YAV_API void ZIRKJ_SetupiMcu(ZIRKJ_DecoderInfo* state);
YAV_API uint32_t ZIRKJ_DecodeSingleiMcu(ZIRKJ_DecoderInfo* state, uint8_t*** compRows);
YAV_API uint32_t ZIRKJ_ProgDecodeSingleiMcu(ZIRKJ_DecoderInfo* state, uint8_t*** compRows);
YAV_API uint32_t ZIRKJ_ProgIDct(ZIRKJ_DecoderInfo* state, uint8_t*** compRows);
YAV_API uint32_t ZIRKJ_ProgIDctPartial(ZIRKJ_DecoderInfo* state, uint8_t*** compRows);
YAV_API int32_t ZIRKJ_LOGN(int32_t n);
YAV_API int32_t ZIRKJ_ProcessData(ZIRKJ_DecoderInfo* state, uint8_t** outRows, uint32_t* rowCtr,
                                  uint32_t rowsAvail);
YAV_API int32_t ZIRKJ_ProgProcessData(ZIRKJ_DecoderInfo* state, uint8_t** outRows, uint32_t* rowCtr,
                                      uint32_t rowsAvail);
YAV_API uint32_t ZIRKJ_Decode_Dualcore_1to1(DecInfo* record, ZIRKJ_OutputRequest* request,
                                            ZIRKJ_DecoderInfo* state, int32_t limit);

/* Crops without a region map: the record's rectangle of the picture. Rows above it are passed
 * without output (whole restart intervals by their markers, see ZIRKJ_SkipMcuUsingRST: 0 decode
 * the MCU, 1 an interval above the crop was passed, 2 the MCU lies in one), rows below it are
 * not decoded. ZIRKJ_Decode_Dualcore_Nto1 is the crop loop of a baseline image of up to three
 * components (201 for others), over the reduced driver when resize is nonzero.
 * ZIRKJ_PartialDecodeSingleiMcu_resize and ZIRKJ_RegionDecodeSingleiMcu_resize are the reduced
 * row decoders of a crop and of a region state, down to 1/8. */
YAV_API int32_t ZIRKJ_ProcessDataPartial(ZIRKJ_DecoderInfo* state, uint8_t** outRows,
                                         uint32_t* rowCtr, uint32_t rowsAvail);
YAV_API uint32_t ZIRKJ_PartialDecodeSingleiMcu(ZIRKJ_DecoderInfo* state, uint8_t*** compRows);
YAV_API int32_t ZIRKJ_SkipMcuUsingRST(ZIRKJ_DecoderInfo* state);
YAV_API uint32_t ZIRKJ_PartialDecodeSingleiMcu_resize(ZIRKJ_DecoderInfo* state,
                                                      uint8_t*** compRows);
YAV_API uint32_t ZIRKJ_RegionDecodeSingleiMcu_resize(ZIRKJ_DecoderInfo* state, uint8_t*** compRows);
/* The reduced row decoders of a region and of a crop: each decodes one iMCU row of a state of
 * its kind and scale as that state's own decode does (100, 101, 102; 201 for another state) and
 * leaves iMcuRow to the caller. The 1/2 region form also serves full-size region states (entry
 * 0 of pRegionDecodingResize, which holds the region forms by scale shift 0 to 6). The More16
 * forms serve sequential states of 1/16 to 1/64 by the point sampling of
 * ZIRKJ_DecodeSingleiMcuResizeMore16, keeping the rectangle's samples from its left edge AND
 * mask (-2 for the region form): the crop form reads 2^(shift - 3) iMCU rows with decodeMcu
 * and clears clearBytes of the blocks before each MCU, the region form reads one iMCU row from
 * the map. The library's own rectangles below 1/8 are decoded at 1/8 and resampled. The forms
 * with argument lists refuse null decoders and kernel choosers (the More16 crop form, which
 * samples DC values, null decoders); given the arguments with which the state's own road would
 * call them they run that road. ZIRKJ_RegionDecodeSingleiMcuResizeNto1,
 * ZIRKJ_PartialDecodeSingleiMcuResizeNto1 and ZIRKJ_PartialDecodeSingleiMcuResize8to1 follow
 * other arguments on a sequential state of 1/2 to 1/8 (the 8to1 form with the state's kernel
 * pIDct[0]), as long as k and colStep fit the state's blocks and denom is 8;
 * ZIRKJ_PartialDecompressOnepass follows the mask, and whether k is 3, with the state's own MCU
 * decoders and per-component kernels. The crop forms' seventh argument is the row shift of an
 * MCU row in the lists; that of ZIRKJ_RegionDecodeSingleiMcuResizeNto1 is the rows per MCU row
 * (k on the region road). */
YAV_API uint32_t ZIRKJ_RegionDecodeSingleiMcuResize2to1(ZIRKJ_DecoderInfo* state,
                                                        uint8_t*** compRows);
YAV_API uint32_t ZIRKJ_RegionDecodeSingleiMcuResize4to1(ZIRKJ_DecoderInfo* state,
                                                        uint8_t*** compRows);
YAV_API uint32_t ZIRKJ_RegionDecodeSingleiMcuResize8to1(ZIRKJ_DecoderInfo* state,
                                                        uint8_t*** compRows);
YAV_API uint32_t ZIRKJ_RegionDecodeSingleiMcuResizeMore16(ZIRKJ_DecoderInfo* state,
                                                          uint8_t*** compRows);
YAV_API uint32_t ZIRKJ_RegionDecompressOnepass(ZIRKJ_DecoderInfo* state, uint8_t*** compRows);
YAV_API uint32_t ZIRKJ_RegionDecodeSingleiMcuResizeNto1(
    ZIRKJ_DecoderInfo* state, uint8_t*** compRows, ZIRKJ_DecodeMcuProc decodeMcu,
    ZIRKJ_DecodeMcuProc decodeMcuRegion, ZIRKJ_DctIndexProc indexFn, ZIRKJ_DctMethodProc methodFn,
    int32_t denom, int32_t k, int32_t rowsPerMcuRow, int32_t colStep, int32_t mask,
    int32_t clearBytes);
YAV_API ZIRKJ_PartialIMcuRow ZIRKJ_PartialDecodeSingleiMcuResizeNto1;
YAV_API ZIRKJ_PartialIMcuRow ZIRKJ_PartialDecodeSingleiMcuResize8to1;
YAV_API ZIRKJ_PartialIMcuRow ZIRKJ_PartialDecodeSingleiMcuResizeMore16;
YAV_API ZIRKJ_PartialIMcuRow ZIRKJ_PartialDecompressOnepass;
extern YAV_API ZIRKJ_DecodeIMcuRowProc const pRegionDecodingResize[7];
YAV_API uint32_t ZIRKJ_Decode_Dualcore_Nto1(DecInfo* record, ZIRKJ_OutputRequest* request,
                                            ZIRKJ_DecoderInfo* state, int32_t limit,
                                            int32_t resize);

/* Turns a width x height image of 2-byte pixels (formats 0 and 9) a quarter turn in place,
 * clockwise (90) or counter-clockwise (270); the result is height pixels wide. Format 1 returns
 * 1 untouched; other formats and a failed allocation return 0 and leave the buffer as it was. */
YAV_API int ZIRKJ_RotateImage90(uint8_t* buffer, int width, int height, int format);
YAV_API int ZIRKJ_RotateImage270(uint8_t* buffer, int width, int height, int format);

YAV_END_DECLS

#endif /* YAVCODER_YAV_JPEG_DECODER_H */
