/*
 * Writes a pixel buffer to a PNG file through WIC: a factory opens a file stream, a PNG encoder on
 * that stream takes one frame, and the frame gets its size, format and pixels before the frame and
 * then the encoder commit. Each step is asserted, so a failure returns from the function early and
 * fails the test.
 */
#pragma once
#include <windows.h>

#include <gtest/gtest.h>
#include <wincodec.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tray/windows/ComPtr.h"

// Pictures the Windows tests leave for people to look at.
namespace Tovra::Tray::Testing {

// A PNG of straight-alpha BGRA pixels, rows top to bottom. COM must be initialised.
inline void SavePng(const std::wstring& path, std::vector<std::uint32_t> straight, UINT width, UINT height) {
    using Windows::ComPtr;
    ComPtr<IWICImagingFactory> wic;
    ASSERT_TRUE(SUCCEEDED(
        CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory, wic.PutVoid())));
    ComPtr<IWICStream> stream;
    ASSERT_TRUE(SUCCEEDED(wic->CreateStream(stream.Put())));
    ASSERT_TRUE(SUCCEEDED(stream->InitializeFromFilename(path.c_str(), GENERIC_WRITE)));
    ComPtr<IWICBitmapEncoder> encoder;
    ASSERT_TRUE(SUCCEEDED(wic->CreateEncoder(GUID_ContainerFormatPng, nullptr, encoder.Put())));
    ASSERT_TRUE(SUCCEEDED(encoder->Initialize(stream.Get(), WICBitmapEncoderNoCache)));
    ComPtr<IWICBitmapFrameEncode> frame;
    ASSERT_TRUE(SUCCEEDED(encoder->CreateNewFrame(frame.Put(), nullptr)));
    ASSERT_TRUE(SUCCEEDED(frame->Initialize(nullptr)));
    ASSERT_TRUE(SUCCEEDED(frame->SetSize(width, height)));
    WICPixelFormatGUID format = GUID_WICPixelFormat32bppBGRA;
    ASSERT_TRUE(SUCCEEDED(frame->SetPixelFormat(&format)));
    // SetPixelFormat may replace the format with the nearest one the encoder supports; the pixels
    // are written as BGRA, so any substitution must fail here.
    ASSERT_TRUE(IsEqualGUID(format, GUID_WICPixelFormat32bppBGRA));
    // Four bytes a pixel and no row padding: a 16-pixel-wide image has a stride of 64, and at 16
    // rows a buffer of 1024 bytes.
    const UINT stride = width * 4;
    ASSERT_TRUE(SUCCEEDED(
        frame->WritePixels(height, stride, stride * height, reinterpret_cast<BYTE*>(straight.data()))));
    // The frame is committed before the encoder, whose commit finishes the file.
    ASSERT_TRUE(SUCCEEDED(frame->Commit()));
    ASSERT_TRUE(SUCCEEDED(encoder->Commit()));
}

}  // namespace Tovra::Tray::Testing
