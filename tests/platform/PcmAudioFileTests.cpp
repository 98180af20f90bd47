/*
 * Sample data goes through PcmFileWriter into a WAVE file and comes back through PcmFileReader,
 * with FFmpeg as a second reader and a second source of files. The expected samples are computed
 * from frame and channel, so a swapped channel or a lost frame shows up as a wrong value. Each
 * writer is finished and leaves its block before its file is opened for reading. The rest covers
 * refusals: existing files, unreadable formats and missing paths end in AudioError.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "foundation/Files.h"
#include "platform/audio/PcmAudioFile.h"
#include "support/MediaFiles.h"
#include "support/ScratchFolder.h"

namespace brevanto {
namespace {

using testing::ScratchFolder;
using Type = AudioFormat::SampleType;

// Frame i, channel c: a value that differs everywhere, within full scale.
float sampleValue(std::size_t i, std::size_t c) {
  // The remainder less 1000 lies in -1000 to 1000, so the value stays below 1 in size. Dividing by
  // 1024, a power of two, is exact, and scaling by 32768 gives a whole number: frame 1, channel 1
  // is (48 - 1000) / 1024, or -30464 as a 16-bit sample. That is why the tests can compare for
  // equality.
  return static_cast<float>(static_cast<int>((i * 37 + c * 11) % 2001) - 1000) / 1024.0f;
}

std::vector<unsigned char> interleaved(const AudioFormat& f, std::size_t frames) {
  std::vector<unsigned char> bytes(frames * f.bytesPerFrame());
  for (std::size_t i = 0; i < frames; ++i)
    for (std::size_t c = 0; c < static_cast<std::size_t>(f.channels); ++c) {
      // Channels alternate within a frame: in 16-bit stereo, frame 2, channel 1 is sample 5 and
      // starts at byte 10.
      unsigned char* at = bytes.data() + (i * f.channels + c) * f.bytesPerSample();
      if (f.sampleType == Type::int16) {
        const auto v = static_cast<std::int16_t>(sampleValue(i, c) * 32768.0f);
        std::memcpy(at, &v, 2);
      } else {
        const float v = sampleValue(i, c);
        std::memcpy(at, &v, 4);
      }
    }
  return bytes;
}

TEST(PcmAudioFile, WhatIsWrittenReadsBackInEveryFormat) {
  const AudioFormat formats[] = {
      {16000, 1, Type::int16, true},
      {44100, 2, Type::int16, true},
      {16000, 1, Type::float32, false},
      {48000, 3, Type::float32, true},
  };
  for (const auto& format : formats) {
    SCOPED_TRACE(::testing::Message() << format.sampleRate << " Hz, " << format.channels << " channels");
    ScratchFolder folder;
    const auto file = folder / "a.wav";
    const std::size_t frames = 1001;
    const auto bytes = interleaved(format, frames);
    {
      PcmFileWriter writer(file, format);
      writer.append(bytes.data(), 400);  // in two parts
      // The count is in frames but the pointer moves in bytes, so the offset has to be scaled by
      // the frame size.
      writer.append(bytes.data() + 400 * format.bytesPerFrame(), frames - 400);
      writer.finish();
    }
    // FFmpeg, another reader, takes the file as it is.
    ASSERT_NO_THROW(testing::ffmpeg({"-i", file.string(), "-f", "null", "-"}));

    PcmFileReader reader(file);
    EXPECT_EQ(reader.format().sampleRate, format.sampleRate);
    EXPECT_EQ(reader.format().channels, format.channels);
    EXPECT_EQ(reader.format().sampleType, format.sampleType);
    EXPECT_EQ(reader.frameCount(), frames);

    std::vector<std::vector<float>> channels;
    std::size_t at = 0;
    // 1001 is no multiple of 300, so the last piece is a short one; a read of zero frames ends the
    // loop.
    while (std::size_t n = reader.readFloat(300, channels)) {
      ASSERT_EQ(channels.size(), static_cast<std::size_t>(format.channels));
      for (std::size_t i = 0; i < n; ++i)
        for (std::size_t c = 0; c < channels.size(); ++c) {
          float expected = sampleValue(at + i, c);
          if (format.sampleType == Type::int16)
            expected = static_cast<float>(static_cast<std::int16_t>(expected * 32768.0f)) / 32768.0f;
          ASSERT_EQ(channels[c][i], expected) << "frame " << at + i << " channel " << c;
        }
      at += n;
    }
    EXPECT_EQ(at, frames);
  }
}

TEST(PcmAudioFile, SixteenBitSamplesReadUnchanged) {
  ScratchFolder folder;
  const AudioFormat format{16000, 1, Type::int16, true};
  const std::vector<std::int16_t> samples = {0, 1, -1, 32767, -32768, 1234};
  {
    PcmFileWriter writer(folder / "a.wav", format);
    writer.append(samples.data(), samples.size());
    writer.finish();
  }
  PcmFileReader reader(folder / "a.wav");
  // Larger than the six samples in the file, so the returned count has to come from the file and
  // not from the request.
  std::vector<std::int16_t> back(10);
  EXPECT_EQ(reader.readInt16(back.data(), back.size()), samples.size());
  back.resize(samples.size());
  EXPECT_EQ(back, samples);
  EXPECT_EQ(reader.readInt16(back.data(), back.size()), 0u);

  ScratchFolder other;
  {
    PcmFileWriter writer(other / "f.wav", AudioFormat{16000, 1, Type::float32, true});
    writer.finish();
  }
  PcmFileReader floats(other / "f.wav");
  EXPECT_EQ(floats.frameCount(), 0u);
  // Float samples are refused as 16-bit ones, not converted, even when the file holds no frames.
  EXPECT_THROW(floats.readInt16(back.data(), 1), AudioError);
}

TEST(PcmAudioFile, AnExistingFileIsNeverReplaced) {
  ScratchFolder folder;
  writeFileAtomically(folder / "a.wav", "keep me");
  EXPECT_THROW(PcmFileWriter(folder / "a.wav", AudioFormat{}), AudioError);
  EXPECT_EQ(readFile(folder / "a.wav"), "keep me");
  EXPECT_THROW(PcmFileWriter(folder / "missing" / "a.wav", AudioFormat{}), AudioError);
}

TEST(PcmAudioFile, ReadsFilesOfOtherWritersAndRefusesWhatItCannotRead) {
  ScratchFolder folder;
  // FFmpeg's own WAVE files carry a LIST chunk before the samples.
  testing::makeTone(folder / "tone.wav", 0.5, 22050, 2);
  PcmFileReader tone(folder / "tone.wav");
  EXPECT_EQ(tone.format().sampleRate, 22050);
  EXPECT_EQ(tone.format().channels, 2);
  // Half a second at 22050 Hz; bytes of the LIST chunk counted as samples would make it more.
  EXPECT_EQ(tone.frameCount(), 11025u);

  testing::makeTone(folder / "u8.wav", 0.1, 8000, 1, "pcm_u8");
  writeFileAtomically(folder / "text.wav", "not audio at all, but long enough to look at");
  for (const char* name : {"u8.wav", "text.wav"}) {
    try {
      PcmFileReader reader(folder / name);
      ADD_FAILURE() << name << " was read";
    } catch (const AudioError& e) {
      // The message has to name the file, so that a user can tell which one was refused.
      EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << e.what();
    }
  }
  EXPECT_THROW(PcmFileReader(folder / "missing.wav"), AudioError);
}

TEST(PcmAudioFile, AFileCutShortReadsWhatIsThere) {
  ScratchFolder folder;
  const AudioFormat format{16000, 1, Type::int16, true};
  const auto bytes = interleaved(format, 1000);
  {
    PcmFileWriter writer(folder / "a.wav", format);
    writer.append(bytes.data(), 1000);
    writer.finish();
  }
  std::string whole = readFile(folder / "a.wav");
  // The samples take 2000 bytes, of which 1399 remain: 699 whole frames and one odd byte, which
  // must not count as a frame.
  writeFileAtomically(folder / "cut.wav", std::string_view(whole).substr(0, whole.size() - 601));  // 300.5 frames gone
  PcmFileReader reader(folder / "cut.wav");
  EXPECT_EQ(reader.frameCount(), 699u);
  std::vector<std::vector<float>> channels;
  EXPECT_EQ(reader.readFloat(5000, channels), 699u);
}

}  // namespace
}  // namespace brevanto
