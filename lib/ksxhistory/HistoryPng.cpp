// SPDX-License-Identifier: Apache-2.0
// The chart as a picture: librsvg draws the SVG into a cairo image, which
// cairo writes as PNG. The same renderer the build uses for the art.
#include <cairo.h>
#include <librsvg/rsvg.h>

#include <cmath>

#include "ksxhistory/HistoryPlot.h"

namespace ksx {

bool WriteSvgAsPng(const std::string& strSvg, const std::string& strPath, std::string* pError) {
    GError* pGError = nullptr;
    RsvgHandle* pHandle = rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(strSvg.data()),
                                                    strSvg.size(), &pGError);
    if (pHandle == nullptr) {
        *pError = std::string("the chart could not be drawn: ") +
                  (pGError != nullptr ? pGError->message : "?");
        if (pGError != nullptr)
            g_error_free(pGError);
        return false;
    }
    gdouble dWidth = 0, dHeight = 0;
    if (!rsvg_handle_get_intrinsic_size_in_pixels(pHandle, &dWidth, &dHeight) || dWidth < 1 ||
        dHeight < 1) {
        g_object_unref(pHandle);
        *pError = "the chart has no size";
        return false;
    }
    cairo_surface_t* pSurface =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(std::ceil(dWidth)),
                                   static_cast<int>(std::ceil(dHeight)));
    cairo_t* pCairo = cairo_create(pSurface);
    RsvgRectangle viewport{0, 0, dWidth, dHeight};
    bool bOk = rsvg_handle_render_document(pHandle, pCairo, &viewport, &pGError) != FALSE;
    if (!bOk) {
        *pError = std::string("the chart could not be drawn: ") +
                  (pGError != nullptr ? pGError->message : "?");
        if (pGError != nullptr)
            g_error_free(pGError);
    }
    cairo_destroy(pCairo);
    if (bOk) {
        cairo_status_t status = cairo_surface_write_to_png(pSurface, strPath.c_str());
        if (status != CAIRO_STATUS_SUCCESS) {
            *pError = "cannot write " + strPath + ": " + cairo_status_to_string(status);
            bOk = false;
        }
    }
    cairo_surface_destroy(pSurface);
    g_object_unref(pHandle);
    return bOk;
}

}  // namespace ksx
