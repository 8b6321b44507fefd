// SPDX-License-Identifier: Apache-2.0
#include "CurlClient.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>

namespace ksxtest {

namespace {

constexpr std::size_t kKeptBody = std::size_t{1} << 20;

struct Transfer {
    CurlAnswer* pAnswer;
    std::uint64_t nToSend;
    std::uint64_t nSent = 0;
};

size_t OnBody(char* pData, size_t nSize, size_t nCount, void* pUser) {
    auto* pAnswer = static_cast<CurlAnswer*>(pUser);
    const size_t nBytes = nSize * nCount;
    pAnswer->m_nBodyBytes += nBytes;
    if (pAnswer->m_strBodyHead.size() < kKeptBody)
        pAnswer->m_strBodyHead.append(pData,
                                      std::min(nBytes, kKeptBody - pAnswer->m_strBodyHead.size()));
    return nBytes;
}

size_t OnHeader(char* pData, size_t nSize, size_t nCount, void* pUser) {
    auto* pAnswer = static_cast<CurlAnswer*>(pUser);
    const std::string strLine(pData, nSize * nCount);
    const size_t colon = strLine.find(':');
    if (colon != std::string::npos) {
        std::string strName = strLine.substr(0, colon);
        std::transform(strName.begin(), strName.end(), strName.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        std::string strValue = strLine.substr(colon + 1);
        const size_t first = strValue.find_first_not_of(" \t");
        const size_t last = strValue.find_last_not_of(" \t\r\n");
        pAnswer->m_headers[strName] =
            first == std::string::npos ? "" : strValue.substr(first, last - first + 1);
    }
    return nSize * nCount;
}

size_t OnUpload(char* pBuffer, size_t nSize, size_t nCount, void* pUser) {
    auto* pTransfer = static_cast<Transfer*>(pUser);
    const std::uint64_t nLeft = pTransfer->nToSend - pTransfer->nSent;
    const size_t nBytes = static_cast<size_t>(std::min<std::uint64_t>(nLeft, nSize * nCount));
    for (size_t i = 0; i < nBytes; ++i)
        pBuffer[i] = static_cast<char>((pTransfer->nSent + i) * 131 + 7);
    pTransfer->nSent += nBytes;
    return nBytes;
}

}  // namespace

CurlAnswer CurlFetch(const CurlRequest& request) {
    CurlAnswer answer;
    CURL* pCurl = curl_easy_init();
    if (pCurl == nullptr)
        return answer;
    char szError[CURL_ERROR_SIZE] = "";
    Transfer transfer{&answer, request.m_nBodyBytes};
    curl_slist* pHeaders = nullptr;
    curl_easy_setopt(pCurl, CURLOPT_URL, request.m_strUrl.c_str());
    curl_easy_setopt(pCurl, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(pCurl, CURLOPT_ERRORBUFFER, szError);
    curl_easy_setopt(pCurl, CURLOPT_WRITEFUNCTION, &OnBody);
    curl_easy_setopt(pCurl, CURLOPT_WRITEDATA, &answer);
    curl_easy_setopt(pCurl, CURLOPT_HEADERFUNCTION, &OnHeader);
    curl_easy_setopt(pCurl, CURLOPT_HEADERDATA, &answer);
    // A generous bound, so that a server that hangs fails the test instead of the run.
    curl_easy_setopt(pCurl, CURLOPT_TIMEOUT, 60L);
    if (request.m_strMethod == "HEAD") {
        curl_easy_setopt(pCurl, CURLOPT_NOBODY, 1L);
    } else if (request.m_strMethod == "POST") {
        curl_easy_setopt(pCurl, CURLOPT_POST, 1L);
        curl_easy_setopt(pCurl, CURLOPT_READFUNCTION, &OnUpload);
        curl_easy_setopt(pCurl, CURLOPT_READDATA, &transfer);
        if (request.m_bChunked) {
            pHeaders = curl_slist_append(pHeaders, "Transfer-Encoding: chunked");
        } else {
            curl_easy_setopt(pCurl, CURLOPT_POSTFIELDSIZE_LARGE,
                             static_cast<curl_off_t>(request.m_nBodyBytes));
        }
        // No waiting for a "100 Continue" the test does not look at.
        pHeaders = curl_slist_append(pHeaders, "Expect:");
        curl_easy_setopt(pCurl, CURLOPT_HTTPHEADER, pHeaders);
    } else if (request.m_strMethod != "GET") {
        curl_easy_setopt(pCurl, CURLOPT_CUSTOMREQUEST, request.m_strMethod.c_str());
    }
    answer.m_nCurlCode = curl_easy_perform(pCurl);
    answer.m_strCurlError = szError;
    curl_easy_getinfo(pCurl, CURLINFO_RESPONSE_CODE, &answer.m_nStatus);
    curl_slist_free_all(pHeaders);
    curl_easy_cleanup(pCurl);
    return answer;
}

}  // namespace ksxtest
