<?xml version="1.0" encoding="UTF-8"?>
<!-- The clip items of an xmeml sequence's first video track as an ffmpeg concat
     list: each item's media file (its path URL, given where the file is described in
     full) with its in and out frames at its rate. Written from the format's
     description alone, for clips at normal speed. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform"
                xmlns:str="http://exslt.org/strings" extension-element-prefixes="str">
  <xsl:output method="text" encoding="UTF-8"/>

  <xsl:template match="/">
    <xsl:text>ffconcat version 1.0&#10;</xsl:text>
    <xsl:for-each select="/xmeml/sequence/media/video/track[1]/clipitem">
      <xsl:variable name="url" select="//file[@id = current()/file/@id][pathurl]/pathurl"/>
      <xsl:variable name="rate" select="rate/timebase"/>
      <xsl:text>file '</xsl:text>
      <xsl:value-of select="str:decode-uri(substring-after($url, 'file://localhost'))"/>
      <xsl:text>'&#10;inpoint </xsl:text>
      <xsl:value-of select="in div $rate"/>
      <xsl:text>&#10;outpoint </xsl:text>
      <xsl:value-of select="out div $rate"/>
      <xsl:text>&#10;</xsl:text>
    </xsl:for-each>
  </xsl:template>
</xsl:stylesheet>
