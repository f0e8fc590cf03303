// Test helper: a text channel open for output that collects what is written.
#pragma once

#include <string>

#include "utils/TextFile.h"

class ChannelCapture {
public:
  ChannelCapture() {
    auto take = [this](TextChannel& c) {
      text.append(c.BufPtr, size_t(c.BufPos));
      c.BufPos = 0;
      return 0;
    };
    channel.InOutFunc = take;
    channel.FlushFunc = take;
    channel.Rewrite();
  }
  ChannelCapture(const ChannelCapture&) = delete;
  ChannelCapture& operator=(const ChannelCapture&) = delete;

  const std::string& Text() {
    channel.Flush();
    return text;
  }

  std::string text; // before the channel: closing it may still flush into the text
  TextChannel channel;
};
