// SPDX-License-Identifier: Apache-2.0
// The chart as a picture: librsvg draws the SVG into a cairo image, which
// cairo writes as PNG (the same renderer the build uses for the art). Both
// are loaded on the first picture, so that a program that never draws one
// (the command-line test's measurement) does not pay for loading them.
#include <cairo.h>
#include <dlfcn.h>
#include <librsvg/rsvg.h>

#include <cmath>
#include <mutex>

#include "ksxhistory/HistoryPlot.h"

namespace ksx {

namespace {

// Turns an SVG string into a PNG file through library functions found at run time. Calls loads the
// libraries once and fills one shared table of function pointers, which WriteSvgAsPng must check
// for a missing name before it calls through any of them. The picture then goes from a parsed
// handle through a size check and a cairo image to the file, and each way out releases what was
// made up to that point.
struct RsvgCalls {
    decltype(&rsvg_handle_new_from_data) newFromData = nullptr;
    decltype(&rsvg_handle_get_intrinsic_size_in_pixels) intrinsicSize = nullptr;
    decltype(&rsvg_handle_render_document) renderDocument = nullptr;
    decltype(&g_object_unref) objectUnref = nullptr;
    decltype(&g_error_free) errorFree = nullptr;
    decltype(&cairo_image_surface_create) surfaceCreate = nullptr;
    decltype(&cairo_create) create = nullptr;
    decltype(&cairo_destroy) destroy = nullptr;
    decltype(&cairo_surface_write_to_png) writeToPng = nullptr;
    decltype(&cairo_surface_destroy) surfaceDestroy = nullptr;
    decltype(&cairo_status_to_string) statusToString = nullptr;
    std::string strMissing;
};

// Stores null when the library did not load or lacks the function. Only the first missing name is
// kept, so an empty *pMissing after the last lookup means that every pointer is set.
template <typename T>
void Resolve(void* pLibrary, const char* pName, T* pCall, std::string* pMissing) {
    *pCall = pLibrary != nullptr ? reinterpret_cast<T>(dlsym(pLibrary, pName)) : nullptr;
    if (*pCall == nullptr && pMissing->empty())
        *pMissing = pName;
}

const RsvgCalls& Calls() {
    static RsvgCalls calls;
    static std::once_flag once;
    // Threads that arrive together wait here until the table is full. The libraries are not closed
    // again, because the pointers are used until the program ends.
    std::call_once(once, [] {
        // librsvg links GLib and cairo itself: one handle reaches them all.
        void* pRsvg = dlopen("librsvg-2.so.2", RTLD_NOW | RTLD_LOCAL);
        // Each function is looked up through the handle of its own library; a dlopen that fails
        // gives null, which Resolve records as a missing name.
        void* pCairo = dlopen("libcairo.so.2", RTLD_NOW | RTLD_LOCAL);
        void* pGobject = dlopen("libgobject-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
        void* pGlib = dlopen("libglib-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
        std::string& missing = calls.strMissing;
        Resolve(pRsvg, "rsvg_handle_new_from_data", &calls.newFromData, &missing);
        Resolve(pRsvg, "rsvg_handle_get_intrinsic_size_in_pixels", &calls.intrinsicSize, &missing);
        Resolve(pRsvg, "rsvg_handle_render_document", &calls.renderDocument, &missing);
        Resolve(pGobject, "g_object_unref", &calls.objectUnref, &missing);
        Resolve(pGlib, "g_error_free", &calls.errorFree, &missing);
        Resolve(pCairo, "cairo_image_surface_create", &calls.surfaceCreate, &missing);
        Resolve(pCairo, "cairo_create", &calls.create, &missing);
        Resolve(pCairo, "cairo_destroy", &calls.destroy, &missing);
        Resolve(pCairo, "cairo_surface_write_to_png", &calls.writeToPng, &missing);
        Resolve(pCairo, "cairo_surface_destroy", &calls.surfaceDestroy, &missing);
        Resolve(pCairo, "cairo_status_to_string", &calls.statusToString, &missing);
    });
    return calls;
}

// Takes over pGError: the message is copied into the string before the error is freed.
std::string DrawError(const RsvgCalls& calls, GError* pGError) {
    std::string strError = std::string("the chart could not be drawn: ") +
                           (pGError != nullptr ? pGError->message : "librsvg gave no reason");
    if (pGError != nullptr)
        calls.errorFree(pGError);
    return strError;
}

}  // namespace

bool WriteSvgAsPng(const std::string& strSvg, const std::string& strPath, std::string* pError) {
    const RsvgCalls& calls = Calls();
    if (!calls.strMissing.empty()) {
        *pError =
            "PNG charts need librsvg and cairo (Debian: librsvg2-2), which are not installed (" +
            calls.strMissing + " is missing); draw an .svg instead";
        return false;
    }
    GError* pGError = nullptr;
    RsvgHandle* pHandle =
        calls.newFromData(reinterpret_cast<const guint8*>(strSvg.data()), strSvg.size(), &pGError);
    if (pHandle == nullptr) {
        *pError = DrawError(calls, pGError);
        return false;
    }
    gdouble dWidth = 0, dHeight = 0;
    // The upper limits also bound the memory: at 4 bytes a pixel, 16384 by 16384 comes to 1 GiB.
    if (calls.intrinsicSize(pHandle, &dWidth, &dHeight) == FALSE || dWidth < 1 || dHeight < 1 ||
        dWidth > 16384 || dHeight > 16384) {
        calls.objectUnref(pHandle);
        *pError = "the chart has no usable size";
        return false;
    }
    // Fractions are rounded up so that the edge is not cut off: 100.2 becomes 101 pixels, while
    // the viewport keeps 100.2 and the drawing is not stretched. cairo reports a failed creation
    // through an error object rather than null, so it shows in a later status.
    cairo_surface_t* pSurface =
        calls.surfaceCreate(CAIRO_FORMAT_ARGB32, static_cast<int>(std::ceil(dWidth)),
                            static_cast<int>(std::ceil(dHeight)));
    cairo_t* pCairo = calls.create(pSurface);
    RsvgRectangle viewport{0, 0, dWidth, dHeight};
    bool bOk = calls.renderDocument(pHandle, pCairo, &viewport, &pGError) != FALSE;
    if (!bOk)
        *pError = DrawError(calls, pGError);
    calls.destroy(pCairo);
    // A chart that could not be drawn writes no file, and its reason stays in *pError.
    if (bOk) {
        cairo_status_t status = calls.writeToPng(pSurface, strPath.c_str());
        if (status != CAIRO_STATUS_SUCCESS) {
            *pError = "cannot write " + strPath + ": " + calls.statusToString(status);
            bOk = false;
        }
    }
    calls.surfaceDestroy(pSurface);
    calls.objectUnref(pHandle);
    return bOk;
}

}  // namespace ksx
