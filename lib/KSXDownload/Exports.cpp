// SPDX-License-Identifier: Apache-2.0
// The library's two exports.
#include "CKSXDownloader.h"

KSXDOWNLOAD_API IKSXDownloader* CreateDownloader(IKSXDownloadService* pService) {
    return ksxdl::CKSXDownloader::Create(pService);
}

KSXDOWNLOAD_API void ReleaseDownloader(IKSXDownloader* pDownloader) {
    ksxdl::CKSXDownloader::Destroy(static_cast<ksxdl::CKSXDownloader*>(pDownloader));
}
