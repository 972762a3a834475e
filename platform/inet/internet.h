// The HTTP client calls the controls make, in the shape they call them (open a session, connect,
// open a request, send, query status and headers, read, close; canonicalise, crack and build
// URLs), carried out by libcurl.
//
// Contract
// - Handles are opaque values from one process-wide table. A closed handle is invalid at once;
//   using it fails with ERROR_INVALID_HANDLE, never crashes.
// - Every call may be made from any thread. One worker thread runs all transfers of the process
//   (a curl multi handle); blocking calls wait for it.
// - Synchronous sessions (no INTERNET_FLAG_ASYNC): HttpSendRequest blocks until the reply headers
//   are in or the request failed; reads block until at least one byte is buffered (they return
//   what is buffered, up to the size asked) or the body ended (success, 0 bytes) or failed.
//   Closing a request handle from any other thread makes a blocked call return at once with
//   ERROR_INTERNET_OPERATION_CANCELLED. No status callbacks are made for synchronous sessions.
// - Asynchronous sessions (INTERNET_FLAG_ASYNC): status notices go to the session's callback on
//   the worker thread, in order, for handles created with a non-zero context:
//   * INTERNET_STATUS_HANDLE_CREATED (60) for each connection and request handle, also though the
//     call returned the handle at once; the result's dwResult is the handle.
//   * HttpSendRequest returns FALSE with ERROR_IO_PENDING, then exactly one
//     INTERNET_STATUS_REQUEST_COMPLETE (100): dwResult 1 once the final reply headers are in, or
//     dwResult 0 with dwError set on any failure (name, connect, send, time-out); after a failure
//     the status-code query fails.
//   * InternetReadFile, InternetReadFileEx (with or without IRF_NO_WAIT) and
//     InternetQueryDataAvailable never block: they return what is buffered; success with 0 bytes
//     only at the true end of the body; with nothing buffered yet FALSE with ERROR_IO_PENDING and
//     later exactly one REQUEST_COMPLETE (dwResult 1 when data or the end is there, 0 on a
//     failure). The read itself is then made again; nothing is written into the caller's buffer
//     later.
//   * INTERNET_STATUS_CONNECTION_CLOSED (51) only when the server's connection is lost before the
//     reply is complete.
//   * INTERNET_STATUS_HANDLE_CLOSING (70) is each handle's last notice, also when closed
//     mid-transfer; closing a connection closes its open requests first (their 70 comes first).
//   * InternetSetStatusCallback waits for a callback of that session in flight on the worker
//     thread (unless called from it), so the old callback is not running when it returns.
//     InternetCloseHandle on a session also waits until every notice of the session's handles
//     (their closing notices included) has been delivered: no callback follows its return. A
//     callback must not block on a thread that may itself be in these calls.
// - Time-outs and connections per server are process-wide options (null handle), read when a
//   request is sent; a handle may override the time-outs for itself and its children. The
//   receive time-out is an idle time-out: it fires when no byte arrives for that long (a live
//   stream never ends). The send time-out is the idle limit while a request body is going out.
// - Requests use no proxy (environment ignored), send no "Expect: 100-continue", decode no content
//   encoding, keep no cookies and follow redirects unless INTERNET_FLAG_NO_AUTO_REDIRECT is given.
//   Request header text is split on LF (a CR before it is dropped) and each line sent unchanged.
//   Connections are kept alive and reused between requests to the same server.
#pragma once

#include <cstddef>
#include <cstdint>

// The scalar types and the generic Win32 error codes (ERROR_SUCCESS, ERROR_INVALID_HANDLE,
// ERROR_INVALID_PARAMETER, ERROR_IO_PENDING, ...) are the platform's shared ones.
#include "platform/base/win_types.h"

using INTERNET_PORT = uint16_t;
using HINTERNET = void*;

// Thread-local last error, as the calls below leave it.
DWORD GetLastError();
void SetLastError(DWORD error);

// The HTTP client's own errors.
constexpr DWORD ERROR_INTERNET_TIMEOUT = 12002;
constexpr DWORD ERROR_INTERNET_INTERNAL_ERROR = 12004;
constexpr DWORD ERROR_INTERNET_INVALID_URL = 12005;
constexpr DWORD ERROR_INTERNET_UNRECOGNIZED_SCHEME = 12006;
constexpr DWORD ERROR_INTERNET_NAME_NOT_RESOLVED = 12007;
constexpr DWORD ERROR_INTERNET_INVALID_OPTION = 12009;
constexpr DWORD ERROR_INTERNET_OPERATION_CANCELLED = 12017;
constexpr DWORD ERROR_INTERNET_INCORRECT_HANDLE_TYPE = 12018;
constexpr DWORD ERROR_INTERNET_INCORRECT_HANDLE_STATE = 12019;
constexpr DWORD ERROR_INTERNET_CANNOT_CONNECT = 12029;
constexpr DWORD ERROR_INTERNET_CONNECTION_ABORTED = 12030;
constexpr DWORD ERROR_INTERNET_CONNECTION_RESET = 12031;
constexpr DWORD ERROR_HTTP_HEADER_NOT_FOUND = 12150;
constexpr DWORD ERROR_HTTP_INVALID_SERVER_RESPONSE = 12152;
constexpr DWORD ERROR_HTTP_HEADER_ALREADY_EXISTS = 12155;
constexpr DWORD ERROR_HTTP_REDIRECT_FAILED = 12156;

// InternetOpen.
constexpr DWORD INTERNET_OPEN_TYPE_PRECONFIG = 0;
constexpr DWORD INTERNET_OPEN_TYPE_DIRECT = 1;
constexpr DWORD INTERNET_OPEN_TYPE_PROXY = 3;
constexpr DWORD INTERNET_FLAG_ASYNC = 0x10000000;

// InternetConnect.
constexpr DWORD INTERNET_SERVICE_HTTP = 3;
constexpr INTERNET_PORT INTERNET_INVALID_PORT_NUMBER = 0;
constexpr INTERNET_PORT INTERNET_DEFAULT_HTTP_PORT = 80;
constexpr INTERNET_PORT INTERNET_DEFAULT_HTTPS_PORT = 443;

// HttpOpenRequest flags (cache flags are accepted and have no effect: nothing is cached).
constexpr DWORD INTERNET_FLAG_RELOAD = 0x80000000;
constexpr DWORD INTERNET_FLAG_NO_CACHE_WRITE = 0x04000000;
constexpr DWORD INTERNET_FLAG_KEEP_CONNECTION = 0x00400000;
constexpr DWORD INTERNET_FLAG_NO_AUTO_REDIRECT = 0x00200000;
constexpr DWORD INTERNET_FLAG_NO_COOKIES = 0x00080000;
constexpr DWORD INTERNET_FLAG_NO_UI = 0x00000200;
constexpr DWORD INTERNET_FLAG_PRAGMA_NOCACHE = 0x00000100;

// Options (InternetSetOption / InternetQueryOption), 32-bit values.
constexpr DWORD INTERNET_OPTION_CONNECT_TIMEOUT = 2;
constexpr DWORD INTERNET_OPTION_SEND_TIMEOUT = 5;
constexpr DWORD INTERNET_OPTION_RECEIVE_TIMEOUT = 6;
constexpr DWORD INTERNET_OPTION_MAX_CONNS_PER_SERVER = 73;

// Status notices.
constexpr DWORD INTERNET_STATUS_CONNECTION_CLOSED = 51;
constexpr DWORD INTERNET_STATUS_HANDLE_CREATED = 60;
constexpr DWORD INTERNET_STATUS_HANDLE_CLOSING = 70;
constexpr DWORD INTERNET_STATUS_REQUEST_COMPLETE = 100;

struct INTERNET_ASYNC_RESULT {
    DWORD_PTR dwResult;
    DWORD dwError;
};

using INTERNET_STATUS_CALLBACK = void (*)(HINTERNET hInternet, DWORD_PTR dwContext,
                                          DWORD dwInternetStatus, void* lpvStatusInformation,
                                          DWORD dwStatusInformationLength);

// HttpQueryInfo levels and modifiers.
constexpr DWORD HTTP_QUERY_CONTENT_TYPE = 1;
constexpr DWORD HTTP_QUERY_CONTENT_LENGTH = 5;
constexpr DWORD HTTP_QUERY_DATE = 9;
constexpr DWORD HTTP_QUERY_VERSION = 18;
constexpr DWORD HTTP_QUERY_STATUS_CODE = 19;
constexpr DWORD HTTP_QUERY_STATUS_TEXT = 20;
constexpr DWORD HTTP_QUERY_RAW_HEADERS = 21;
constexpr DWORD HTTP_QUERY_RAW_HEADERS_CRLF = 22;
constexpr DWORD HTTP_QUERY_CONTENT_ENCODING = 29;
constexpr DWORD HTTP_QUERY_LOCATION = 33;
constexpr DWORD HTTP_QUERY_SERVER = 37;
constexpr DWORD HTTP_QUERY_CUSTOM = 65535;
constexpr DWORD HTTP_QUERY_FLAG_NUMBER = 0x20000000;
constexpr DWORD HTTP_QUERY_HEADER_MASK = 0x0000FFFF;

// HttpAddRequestHeaders modifiers.
constexpr DWORD HTTP_ADDREQ_FLAG_ADD_IF_NEW = 0x10000000;
constexpr DWORD HTTP_ADDREQ_FLAG_ADD = 0x20000000;
constexpr DWORD HTTP_ADDREQ_FLAG_REPLACE = 0x80000000;

// InternetReadFileEx.
constexpr DWORD IRF_ASYNC = 0x00000001;
constexpr DWORD IRF_SYNC = 0x00000004;
constexpr DWORD IRF_NO_WAIT = 0x00000008;

struct INTERNET_BUFFERS {
    DWORD dwStructSize;
    INTERNET_BUFFERS* Next;
    const char* lpcszHeader;
    DWORD dwHeadersLength;
    DWORD dwHeadersTotal;
    void* lpvBuffer;
    DWORD dwBufferLength;
    DWORD dwBufferTotal;
    DWORD dwOffsetLow;
    DWORD dwOffsetHigh;
};

// URL handling.
constexpr DWORD ICU_ESCAPE = 0x80000000;
constexpr DWORD ICU_NO_ENCODE = 0x20000000;
constexpr DWORD ICU_DECODE = 0x10000000;
constexpr DWORD ICU_NO_META = 0x08000000;
constexpr DWORD ICU_ENCODE_SPACES_ONLY = 0x04000000;
constexpr DWORD ICU_BROWSER_MODE = 0x02000000;
constexpr DWORD ICU_ENCODE_PERCENT = 0x00001000;

enum INTERNET_SCHEME : int {
    INTERNET_SCHEME_PARTIAL = -2,
    INTERNET_SCHEME_UNKNOWN = -1,
    INTERNET_SCHEME_DEFAULT = 0,
    INTERNET_SCHEME_FTP = 1,
    INTERNET_SCHEME_GOPHER = 2,
    INTERNET_SCHEME_HTTP = 3,
    INTERNET_SCHEME_HTTPS = 4,
    INTERNET_SCHEME_FILE = 5,
};

// Each component: a buffer of dwXLength characters to copy into, or a null pointer with a
// non-zero length to get a pointer into the URL, or a zero length for "not wanted".
struct URL_COMPONENTS {
    DWORD dwStructSize;
    char* lpszScheme;
    DWORD dwSchemeLength;
    INTERNET_SCHEME nScheme;
    char* lpszHostName;
    DWORD dwHostNameLength;
    INTERNET_PORT nPort;
    char* lpszUserName;
    DWORD dwUserNameLength;
    char* lpszPassword;
    DWORD dwPasswordLength;
    char* lpszUrlPath;
    DWORD dwUrlPathLength;
    char* lpszExtraInfo;
    DWORD dwExtraInfoLength;
};

HINTERNET InternetOpen(const char* agent, DWORD accessType, const char* proxy,
                       const char* proxyBypass, DWORD flags);
// hInternet null: the process-wide value. Otherwise the handle's own time-outs.
BOOL InternetSetOption(HINTERNET hInternet, DWORD option, void* buffer, DWORD bufferLength);
BOOL InternetQueryOption(HINTERNET hInternet, DWORD option, void* buffer, DWORD* bufferLength);
// Installs the callback for the session of hInternet; returns the previous one.
INTERNET_STATUS_CALLBACK InternetSetStatusCallback(HINTERNET hInternet,
                                                   INTERNET_STATUS_CALLBACK callback);
HINTERNET InternetConnect(HINTERNET session, const char* serverName, INTERNET_PORT port,
                          const char* userName, const char* password, DWORD service, DWORD flags,
                          DWORD_PTR context);
HINTERNET HttpOpenRequest(HINTERNET connection, const char* verb, const char* objectName,
                          const char* version, const char* referrer, const char** acceptTypes,
                          DWORD flags, DWORD_PTR context);
// headersLength (DWORD)-1 means "up to the terminating zero".
BOOL HttpAddRequestHeaders(HINTERNET request, const char* headers, DWORD headersLength,
                           DWORD modifiers);
BOOL HttpSendRequest(HINTERNET request, const char* headers, DWORD headersLength,
                     const void* optional, DWORD optionalLength);
BOOL HttpQueryInfo(HINTERNET request, DWORD infoLevel, void* buffer, DWORD* bufferLength,
                   DWORD* index);
BOOL InternetQueryDataAvailable(HINTERNET request, DWORD* bytesAvailable, DWORD flags,
                                DWORD_PTR context);
// This layer's own, beside the calls it carries out: the bytes of the reply that the request's
// connection holds in its socket and the worker thread has not taken into the buffer yet (0
// before the first body data and once the transfer has ended). A reader told ERROR_IO_PENDING
// while this is above 0 did not wait for the network: the worker was behind (short of CPU).
BOOL InternetQueryUnreadSocketBytes(HINTERNET request, DWORD* bytes);
BOOL InternetReadFile(HINTERNET request, void* buffer, DWORD bytesToRead, DWORD* bytesRead);
BOOL InternetReadFileEx(HINTERNET request, INTERNET_BUFFERS* buffersOut, DWORD flags,
                        DWORD_PTR context);
BOOL InternetCloseHandle(HINTERNET hInternet);

// bufferLength: in, the buffer's size in characters; out, the text's length without the zero
// (on ERROR_INSUFFICIENT_BUFFER: the size needed, zero included).
BOOL InternetCanonicalizeUrl(const char* url, char* buffer, DWORD* bufferLength, DWORD flags);
// urlLength 0: the URL is zero-terminated.
BOOL InternetCrackUrl(const char* url, DWORD urlLength, DWORD flags, URL_COMPONENTS* components);
BOOL InternetCreateUrl(const URL_COMPONENTS* components, DWORD flags, char* url, DWORD* urlLength);

inline BOOL InternetCrackUrlA(const char* url, DWORD urlLength, DWORD flags,
                              URL_COMPONENTS* components) {
    return InternetCrackUrl(url, urlLength, flags, components);
}
