/* The MPEG-4 decoder kit behind QMSLib::CM4VDecoder: one entry point, dec_entry,
 * taking a decoder handle, an operation code and two parameter blocks.
 *
 * Contract
 * - The kit knows each decoder by the handle under which it was initialised (operation 1) until
 *   it is released (operation 2). Calls for different handles may run at the same time on
 *   different threads; calls for one handle come from one thread at a time.
 * - The blocks keep the kit's original word order. Sizes and codes are 32-bit words; the
 *   addresses, 32-bit words on the original 32-bit platform, are pointers here (64-bit on
 *   x86-64), which is the only change of shape.
 * - Every operation returns DEC_OK (0) on success and a negative DEC_ERR_* value otherwise.
 */
#ifndef CODEC_DEC_KIT_H
#define CODEC_DEC_KIT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum dec_operation {
    DEC_OP_MEM_REQS = 0,     /* first: dec_param without buffers, second: dec_mem_reqs (out) */
    DEC_OP_INIT = 1,         /* first: dec_param with the eight buffers */
    DEC_OP_RELEASE = 2,      /* no blocks */
    DEC_OP_SET_POSTPROC = 3, /* first: dec_set */
    DEC_OP_DECODE = 5        /* first: dec_frame */
};

enum dec_output_code {
    DEC_OUTPUT_BGRA = 4, /* 4 bytes a pixel: blue, green, red, 0 */
    DEC_OUTPUT_BGR = 6   /* 3 bytes a pixel: blue, green, red */
};

enum dec_result {
    DEC_OK = 0,
    DEC_ERR_ARGUMENT = -1,   /* a block or a value in it is missing or out of range */
    DEC_ERR_HANDLE = -2,     /* no decoder under this handle, or one already there (init) */
    DEC_ERR_CODEC = -3,      /* the codec could not be set up, or failed on the frame */
    DEC_ERR_SIZE = -4,       /* the frame's VOL announces a picture of another size */
    DEC_ERR_NO_HEADER = -5,  /* no VOL of this decoder's size has been decoded yet */
    DEC_ERR_NO_PICTURE = -6, /* the frame was read but gave no picture */
    DEC_ERR_TRUNCATED = -7   /* the picture's data ran past the end of the frame */
};

#define DEC_WORK_BUFFER_COUNT 8
#define DEC_POSTPROC_MAX 100

typedef struct dec_mem_reqs {
    uint32_t size[DEC_WORK_BUFFER_COUNT]; /* bytes; the kit always asks for at least 1 */
} dec_mem_reqs;

typedef struct dec_param {
    int32_t width;                       /* 0 */
    int32_t height;                      /* 1 */
    int32_t output_code;                 /* 2: DEC_OUTPUT_BGR or DEC_OUTPUT_BGRA */
    int32_t time_increment;              /* 3: 15, unused by this kit */
    int32_t codec_version;               /* 4: 412, unused by this kit */
    int32_t build;                       /* 5: 0, unused by this kit */
    int32_t reserved[3];                 /* 6..8: zero */
    void* buffer[DEC_WORK_BUFFER_COUNT]; /* 9..16: the work buffers, in the order of the sizes */
} dec_param;

typedef struct dec_set {
    int32_t level; /* post-processing level, 0..DEC_POSTPROC_MAX; 0 is none */
} dec_set;

typedef struct dec_frame {
    unsigned char* output;      /* 0: picture, width x height pixels, bottom-up */
    const unsigned char* input; /* 1: one compressed frame */
    int32_t length;             /* 2: its length in bytes */
    int32_t render;             /* 3: 1 writes the picture; 0 decodes without writing it */
    int32_t stride;             /* 4: pixels per picture row; must equal the width */
} dec_frame;

int dec_entry(void* handle, int operation, void* first, void* second);

#ifdef __cplusplus
}
#endif

#endif /* CODEC_DEC_KIT_H */
