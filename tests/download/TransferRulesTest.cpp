#include "TransferRules.h"

#include <gtest/gtest.h>

namespace rvdl {
namespace {

TEST(DownloadClassifyNetworkError, NamesTheCausesThatTheUserCanActOn) {
    const std::pair<uint32_t, Failure> cases[] = {
        {12029, Failure::CannotConnect},  {12007, Failure::HostNotFound},
        {12002, Failure::Timeout},        {12030, Failure::ConnectionLost},
        {12031, Failure::ConnectionLost}, {12152, Failure::ConnectionLost},
        {12005, Failure::Address},        {12006, Failure::Address},
        {12045, Failure::Secure},         {12038, Failure::Secure},
        {12157, Failure::Handshake},      {12059, Failure::Handshake},
        {12175, Failure::Other},          {5, Failure::Other},  // 12175: a body WinINet could not decode
    };
    for (const auto& [code, failure] : cases) EXPECT_EQ(ClassifyNetworkError(code), failure) << code;
}

TEST(DownloadOldWindowsFor, NamesVistaAndWindows7Only) {
    const struct {
        uint32_t major, minor;
        OldWindows windows;
    } cases[] = {
        {6, 0, OldWindows::Vista}, {6, 1, OldWindows::Windows7}, {6, 2, OldWindows::None},
        {6, 3, OldWindows::None},  {10, 0, OldWindows::None},    {5, 1, OldWindows::None},
        {7, 1, OldWindows::None},
    };
    for (const auto& c : cases) EXPECT_EQ(OldWindowsFor(c.major, c.minor), c.windows) << c.major << "." << c.minor;
}

TEST(DownloadShouldResume, OnlyBrokenTransfersAndOnlyThreeTimes) {
    EXPECT_TRUE(ShouldResume(Failure::ConnectionLost, 0));
    EXPECT_TRUE(ShouldResume(Failure::Incomplete, 2));
    EXPECT_FALSE(ShouldResume(Failure::Incomplete, 3));
    EXPECT_FALSE(ShouldResume(Failure::Status, 0));
    EXPECT_FALSE(ShouldResume(Failure::CannotConnect, 0));
    EXPECT_FALSE(ShouldResume(Failure::Timeout, 0));
    EXPECT_FALSE(ShouldResume(Failure::None, 0));
}

TEST(DownloadParseContentRange, ReadsFirstLastAndTotal) {
    const auto range = ParseContentRange(L"bytes 100-199/1000");
    ASSERT_TRUE(range);
    EXPECT_EQ(range->first, 100u);
    EXPECT_EQ(range->last, 199u);
    EXPECT_EQ(range->total, 1000u);
    const auto open = ParseContentRange(L" bytes 5-9/* ");
    ASSERT_TRUE(open);
    EXPECT_FALSE(open->total);
    EXPECT_EQ(ParseContentRange(L"bytes 0-4294967296/4294967297")->total, 4294967297u);
}

TEST(DownloadParseContentRange, RefusesWhatDoesNotAddUp) {
    for (const wchar_t* bad :
         {L"", L"bytes", L"bytes */1000", L"items 0-1/2", L"bytes 10-5/100", L"bytes 0-99/99",
          L"bytes 0-99/abc", L"bytes -5/10", L"bytes 1-2", L"bytes 1/2-3",
          L"bytes 99999999999999999999-1/2"}) {
        EXPECT_FALSE(ParseContentRange(bad)) << bad;
    }
}

TEST(DownloadParseLength, TakesDigitsOnly) {
    EXPECT_EQ(ParseLength(L"0"), 0u);
    EXPECT_EQ(ParseLength(L" 5000000000 "), 5000000000u);
    EXPECT_FALSE(ParseLength(L""));
    EXPECT_FALSE(ParseLength(L"-1"));
    EXPECT_FALSE(ParseLength(L"12abc"));
}

TEST(DownloadRangeHeader, AsksForTheRestOnlyWhenSomethingArrived) {
    EXPECT_EQ(RangeHeader(0), L"");
    EXPECT_EQ(RangeHeader(123456789012), L"Range: bytes=123456789012-\r\n");
}

TEST(DownloadJudgeResponse, RefusesEveryStatusOutside200To299) {
    for (int status : {0, 101, 199, 300, 304, 404, 416, 500}) {
        const ResponseVerdict verdict = JudgeResponse(0, status, 10, std::nullopt);
        EXPECT_EQ(verdict.start, BodyStart::Refuse) << status;
        EXPECT_EQ(verdict.failure, Failure::Status) << status;
    }
}

TEST(DownloadJudgeResponse, TakesAFirstAnswerAsTheWholeFile) {
    const ResponseVerdict plain = JudgeResponse(0, 200, 1000, std::nullopt);
    EXPECT_EQ(plain.start, BodyStart::Append);
    EXPECT_EQ(plain.total, 1000u);
    EXPECT_FALSE(JudgeResponse(0, 200, std::nullopt, std::nullopt).total);
    EXPECT_EQ(JudgeResponse(0, 204, 0, std::nullopt).total, 0u);
}

TEST(DownloadJudgeResponse, AppendsAPartThatStartsWhereAsked) {
    const ResponseVerdict part =
        JudgeResponse(500, 206, 500, ContentRange{500, 999, std::optional<uint64_t>(1000)});
    EXPECT_EQ(part.start, BodyStart::Append);
    EXPECT_EQ(part.total, 1000u);
    const ResponseVerdict unsized = JudgeResponse(500, 206, 300, ContentRange{500, 799, {}});
    EXPECT_EQ(unsized.total, 800u);
}

TEST(DownloadJudgeResponse, StartsOverWhenTheServerIgnoresTheRange) {
    const ResponseVerdict whole = JudgeResponse(500, 200, 1000, std::nullopt);
    EXPECT_EQ(whole.start, BodyStart::FromZero);
    EXPECT_EQ(whole.total, 1000u);
}

TEST(DownloadJudgeResponse, RefusesAPartFromElsewhere) {
    EXPECT_EQ(JudgeResponse(500, 206, 100, ContentRange{400, 499, 1000}).start, BodyStart::Refuse);
    EXPECT_EQ(JudgeResponse(500, 206, 500, std::nullopt).failure, Failure::WrongPart);
}

TEST(DownloadJudgeBodyEnd, IsIncompleteOnlyShortOfAKnownTotal) {
    EXPECT_EQ(JudgeBodyEnd(10, 10), Failure::None);
    EXPECT_EQ(JudgeBodyEnd(9, 10), Failure::Incomplete);
    EXPECT_EQ(JudgeBodyEnd(0, std::nullopt), Failure::None);
}

TEST(DownloadNextReadSize, GrowsWhileReadsComeBackFullAtOnce) {
    constexpr uint32_t kMax = 256 * 1024;
    EXPECT_EQ(NextReadSize(8192, 8192, 0, kMax), 16384u);
    EXPECT_EQ(NextReadSize(1000, 1000, kQuickReadMs - 1, kMax), 2000u);
    EXPECT_EQ(NextReadSize(kMax / 2, kMax / 2, 0, kMax), kMax);
    EXPECT_EQ(NextReadSize(kMax, kMax, 0, kMax), kMax);
    EXPECT_EQ(NextReadSize(kMax - 1, kMax - 1, 0, kMax), kMax);
}

TEST(DownloadNextReadSize, FallsBackToWhatHasArrivedOnceAReadWaits) {
    constexpr uint32_t kMax = 256 * 1024;
    EXPECT_EQ(NextReadSize(kMax, kMax, kQuickReadMs, kMax), 0u);
    EXPECT_EQ(NextReadSize(16384, 100, 0, kMax), 0u);  // the body ended short of it
    EXPECT_EQ(NextReadSize(16384, 0, 0, kMax), 0u);
}

TEST(DownloadHostOfUrl, ShowsHostAndPortOnly) {
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {L"https://downloads.brisolt.example/tarvik.exe", L"downloads.brisolt.example"},
        {L"http://127.0.0.1:47861/file/1", L"127.0.0.1:47861"},
        {L"http://user:secret@host.example?x=1", L"host.example"},
        {L"host.example/a", L"host.example"},
    };
    for (const auto& [url, host] : cases) EXPECT_EQ(HostOfUrl(url), host);
}

TEST(DownloadDescribeFailure, SaysWhatWentWrongInPlainWords) {
    const Texts texts;
    const std::wstring url = L"http://dl.example:8080/tarvik.exe";
    FailureDetails details;
    details.failure = Failure::Status;
    details.status = 404;
    details.statusText = L"Not Found";
    EXPECT_EQ(DescribeFailure(texts, details, url),
              L"The file was not found on the server (404 Not Found).");
    details.status = 500;
    details.statusText = L"";
    EXPECT_EQ(DescribeFailure(texts, details, url), L"The server answered with an error: 500.");

    details = FailureDetails{};
    details.failure = Failure::CannotConnect;
    EXPECT_EQ(DescribeFailure(texts, details, url),
              L"The server at dl.example:8080 cannot be reached. Check your Internet connection and "
              L"try again.");
    details.failure = Failure::Refused;
    EXPECT_EQ(DescribeFailure(texts, details, url),
              L"The server at dl.example:8080 refused the connection; it is not accepting "
              L"connections now. Try again later.");
    details.failure = Failure::Timeout;
    EXPECT_EQ(DescribeFailure(texts, details, url),
              L"The server at dl.example:8080 has sent no data for 30 seconds.");
    details.failure = Failure::Incomplete;
    details.done = 2048;
    details.total = 4096;
    EXPECT_EQ(DescribeFailure(texts, details, url),
              L"The connection to dl.example:8080 was lost after 2.00 KB of 4.00 KB.");
    details.failure = Failure::Write;
    details.errorText = L"The disk is full.";
    EXPECT_EQ(DescribeFailure(texts, details, url), L"The file could not be saved: The disk is full.");
    details.failure = Failure::Address;
    EXPECT_EQ(DescribeFailure(texts, details, url),
              L"The download address is not valid: http://dl.example:8080/tarvik.exe");
}

TEST(DownloadDescribeFailure, NamesTheFaultsOfHostileServersAndFullDisks) {
    const Texts texts;
    const std::wstring url = L"https://dl.example/tarvik.exe";
    struct Case {
        FailureDetails details;
        const wchar_t* message;
    };
    const auto make = [](Failure failure, auto fill) {
        FailureDetails details;
        details.failure = failure;
        fill(details);
        return details;
    };
    const Case cases[] = {
        {make(Failure::Downgrade, [](FailureDetails& d) { d.named = L"http://dl.example/t.exe"; }),
         L"The server redirected the download from https to insecure http; for your safety it "
         L"was not followed: http://dl.example/t.exe"},
        {make(Failure::Redirects, [](FailureDetails& d) { d.named = L"https://dl.example/r"; }),
         L"The download was stopped after 10 redirects without the file (last to "
         L"https://dl.example/r)."},
        {make(Failure::Encoded, [](FailureDetails& d) { d.named = L"br"; }),
         L"The server sent the file encoded as br, which cannot be saved as the file."},
        {make(Failure::WrongPart, [](FailureDetails& d) { d.done = 2097152, d.total = 4194304; }),
         L"The server sent a part of the file that was not asked for, after 2.00 MB of 4.00 MB."},
        {make(Failure::WrongPart, [](FailureDetails& d) { d.done = 2048; }),
         L"The server sent a part of the file that was not asked for, after 2.00 KB downloaded."},
        {make(Failure::DiskFull,
              [](FailureDetails& d) { d.named = L"D:\\", d.total = 3145728, d.freeBytes = 1048576; }),
         L"There is not enough free space on D:\\: the file needs 3.00 MB, and 1.00 MB are free."},
        {make(Failure::DiskFull, [](FailureDetails& d) { d.named = L"D:\\", d.freeBytes = 512; }),
         L"There is not enough free space on D:\\ (512 bytes free)."},
        {make(Failure::ProxyCredentials, [](FailureDetails&) {}),
         L"The proxy server asked for a user name and password; none was given."},
        {make(Failure::ServerCredentials, [](FailureDetails&) {}),
         L"The server at dl.example asked for a user name and password; none was given."},
        {make(Failure::Handshake, [](FailureDetails&) {}),
         L"The server at dl.example and Windows could not agree on a secure connection: they have "
         L"no version of the TLS encryption protocol in common."},
        {make(Failure::Handshake, [](FailureDetails& d) { d.windows = OldWindows::Windows7; }),
         L"The server at dl.example and Windows could not agree on a secure connection: the server "
         L"needs TLS 1.2 or later, which Windows 7 leaves off. Switch on \"Use TLS 1.2\" in "
         L"Internet Options on the Advanced tab, or install Internet Explorer 11 from Windows "
         L"Update, which switches it on; then try again."},
        {make(Failure::Handshake, [](FailureDetails& d) { d.windows = OldWindows::Vista; }),
         L"The server at dl.example and Windows could not agree on a secure connection: the server "
         L"needs TLS 1.2 or later, which Windows Vista lacks. Install the update that brings TLS "
         L"1.2 to Windows Server 2008 and Vista (KB4019276) from Windows Update, then try again."},
        // A certificate that is not trusted keeps its own message, on any Windows.
        {make(Failure::Secure, [](FailureDetails& d) { d.windows = OldWindows::Windows7; }),
         L"A secure connection to dl.example could not be established."},
    };
    for (const Case& c : cases) EXPECT_EQ(DescribeFailure(texts, c.details, url), c.message);
}

TEST(DownloadDescribeFailure, StatusPhrasesComeFromTheLanguageWithTheNumber) {
    const Texts german = Texts::Load([](const wchar_t* key) -> std::optional<std::wstring> {
        if (std::wstring(key) == L"Status503") return L"Dienst nicht verf\u00fcgbar";
        return std::nullopt;
    });
    FailureDetails details;
    details.failure = Failure::Status;
    details.status = 503;
    details.statusText = L"Service Unavailable";
    EXPECT_EQ(DescribeFailure(german, details, L"http://h/f"),
              L"The server answered with an error: 503 Dienst nicht verf\u00fcgbar.");
    // A phrase the table does not know is the server's own; the built-in one otherwise.
    details.status = 418;
    details.statusText = L"I'm a teapot";
    EXPECT_EQ(DescribeFailure(german, details, L"http://h/f"),
              L"The server answered with an error: 418 I'm a teapot.");
    details.status = 502;
    details.statusText = L"Whatever";
    EXPECT_EQ(DescribeFailure(Texts(), details, L"http://h/f"),
              L"The server answered with an error: 502 Bad Gateway.");
}

TEST(DownloadJudgeRedirect, NeverLeavesHttpsAndStopsAfterTen) {
    const struct {
        const wchar_t* from;
        const wchar_t* to;
        int done;
        RedirectVerdict verdict;
    } cases[] = {
        {L"http://a/x", L"http://b/y", 0, RedirectVerdict::Follow},
        {L"http://a/x", L"https://b/y", 9, RedirectVerdict::Follow},
        {L"https://a/x", L"HTTPS://a/y", 0, RedirectVerdict::Follow},
        {L"https://a/x", L"http://a/y", 0, RedirectVerdict::Downgrade},
        {L"HTTPS://a/x", L"Http://a/y", 0, RedirectVerdict::Downgrade},
        {L"https://a/x", L"ftp://a/y", 0, RedirectVerdict::NotHttp},
        {L"http://a/x", L"file:///c:/windows/x.exe", 0, RedirectVerdict::NotHttp},
        {L"http://a/x", L"http://a/y", 10, RedirectVerdict::TooMany},
        {L"https://a/x", L"http://a/y", 10, RedirectVerdict::Downgrade},
    };
    for (const auto& c : cases) EXPECT_EQ(JudgeRedirect(c.from, c.to, c.done), c.verdict) << c.to;
}

TEST(DownloadParseRetryAfter, TakesSecondsOrAnHttpDate) {
    constexpr int64_t kNow = 784111777;  // Sun, 06 Nov 1994 08:49:37 GMT
    const std::pair<const wchar_t*, std::optional<uint64_t>> cases[] = {
        {L"0", 0u},
        {L" 120 ", 120u},
        {L"Sun, 06 Nov 1994 08:49:47 GMT", 10u},
        {L"Sunday, 06-Nov-94 08:50:37 GMT", 60u},
        {L"Sun Nov  6 08:49:39 1994", 2u},
        {L"Sun, 06 Nov 1994 08:49:30 GMT", 0u},  // already past: at once
        {L"Mon, 07 Nov 1994 08:49:37 GMT", 86400u},
        {L"", std::nullopt},
        {L"-5", std::nullopt},
        {L"1.5", std::nullopt},
        {L"soon", std::nullopt},
        {L"Sun, 06 Foo 1994 08:49:47 GMT", std::nullopt},
        {L"Sun, 06 Nov 1994 25:49:47 GMT", std::nullopt},
        {L"Sun, 32 Nov 1994 08:49:47 GMT", std::nullopt},
        {L"Sun, 06 Nov 1994 08:49:47 CET", std::nullopt},
    };
    for (const auto& [value, seconds] : cases) EXPECT_EQ(ParseRetryAfter(value, kNow), seconds) << value;
    EXPECT_EQ(ParseHttpDate(L"Thu, 01 Jan 1970 00:00:00 GMT"), 0);
    EXPECT_EQ(ParseHttpDate(L"Tue, 29 Feb 2028 12:00:00 GMT"), 1835438400);
}

TEST(DownloadBusyServer, WaitsAsAskedAtMostAMinuteSpreadAndOnlyThreeTimes) {
    const struct {
        uint64_t asked;
        double random;
        uint64_t ms;
    } cases[] = {
        {0, 0.0, 0},         {0, 1.0, 1000},      {1, 0.0, 1000},     {1, 0.5, 1500},
        {2, 1.0, 3000},      {20, 0.0, 20000},    {20, 1.0, 25000},   {58, 1.0, 60000},
        {60, 0.0, 45000},    {60, 1.0, 60000},    {3600, 0.5, 52500}, {20, 7.0, 25000},
    };
    for (const auto& c : cases) EXPECT_EQ(BusyWaitMs(c.asked, c.random), c.ms) << c.asked << " " << c.random;

    EXPECT_TRUE(ShouldRetryWhenBusy(503, 1, 0));
    EXPECT_TRUE(ShouldRetryWhenBusy(429, 0, 2));
    EXPECT_FALSE(ShouldRetryWhenBusy(503, 1, 3));
    EXPECT_FALSE(ShouldRetryWhenBusy(503, std::nullopt, 0));  // no Retry-After: a failure at once
    EXPECT_FALSE(ShouldRetryWhenBusy(500, 1, 0));
}

TEST(DownloadJudgeEncoding, DecodesGzipAndDeflateAndRefusesTheRest) {
    const struct {
        const wchar_t* encoding;
        bool decoding;
        EncodingVerdict verdict;
    } cases[] = {
        {L"", true, EncodingVerdict::Plain},          {L"identity", false, EncodingVerdict::Plain},
        {L" Identity ", true, EncodingVerdict::Plain}, {L"gzip", true, EncodingVerdict::Decoded},
        {L"GZIP", true, EncodingVerdict::Decoded},    {L"deflate", true, EncodingVerdict::Decoded},
        {L"gzip", false, EncodingVerdict::Refuse},    {L"x-gzip", true, EncodingVerdict::Refuse},
        {L"br", true, EncodingVerdict::Refuse},       {L"gzip, br", true, EncodingVerdict::Refuse},
        {L"compress", true, EncodingVerdict::Refuse}, {L"gzipped", true, EncodingVerdict::Refuse},
    };
    for (const auto& c : cases)
        EXPECT_EQ(JudgeEncoding(c.encoding, c.decoding), c.verdict) << c.encoding << c.decoding;
}

TEST(DownloadIsLoopbackHost, KnowsTheMachineItself) {
    for (const wchar_t* host : {L"127.0.0.1", L"127.0.0.1:47900", L"127.1.2.3", L"localhost",
                                L"LOCALHOST:80", L"[::1]", L"[::1]:8080"})
        EXPECT_TRUE(IsLoopbackHost(host)) << host;
    for (const wchar_t* host : {L"dl.example", L"128.0.0.1", L"localhost.example", L"[::2]", L""})
        EXPECT_FALSE(IsLoopbackHost(host)) << host;
}

TEST(DownloadDescribeFailure, HasATextForEveryKindOfFailure) {
    const Texts texts;
    for (Failure kind : {Failure::Status, Failure::CannotConnect, Failure::Refused,
                         Failure::HostNotFound, Failure::ConnectionLost, Failure::Incomplete,
                         Failure::Timeout, Failure::Secure, Failure::Handshake, Failure::Address,
                         Failure::Write,
                         Failure::DiskFull, Failure::Downgrade, Failure::Redirects,
                         Failure::Encoded, Failure::WrongPart, Failure::ProxyCredentials,
                         Failure::ServerCredentials, Failure::Other}) {
        FailureDetails details;
        details.failure = kind;
        const std::wstring text = DescribeFailure(texts, details, L"http://h/f");
        EXPECT_FALSE(text.empty());
        EXPECT_EQ(text.find(L'{'), std::wstring::npos) << text;
    }
}

}  // namespace
}  // namespace rvdl
