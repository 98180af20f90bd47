<?xml version="1.0" encoding="UTF-8"?>
<!-- The clips of an FCPXML primary storyline as an ffmpeg concat list: each clip's
     media file (from its asset's media representation) with the stretch it plays,
     from its start for its duration. Written from the format's description alone,
     for clips at normal speed. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform"
                xmlns:str="http://exslt.org/strings" extension-element-prefixes="str">
  <xsl:output method="text" encoding="UTF-8"/>

  <!-- "0s", "N/Ds" or "Ns" in seconds. -->
  <xsl:template name="seconds">
    <xsl:param name="time"/>
    <xsl:variable name="body" select="substring-before($time, 's')"/>
    <xsl:choose>
      <xsl:when test="contains($body, '/')">
        <xsl:value-of select="substring-before($body, '/') div substring-after($body, '/')"/>
      </xsl:when>
      <xsl:otherwise><xsl:value-of select="number($body)"/></xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <xsl:template match="/">
    <xsl:text>ffconcat version 1.0&#10;</xsl:text>
    <xsl:for-each select="/fcpxml/library/event/project/sequence/spine/asset-clip">
      <xsl:variable name="src" select="/fcpxml/resources/asset[@id = current()/@ref]/media-rep/@src"/>
      <xsl:variable name="in">
        <xsl:call-template name="seconds"><xsl:with-param name="time" select="@start"/></xsl:call-template>
      </xsl:variable>
      <xsl:variable name="length">
        <xsl:call-template name="seconds"><xsl:with-param name="time" select="@duration"/></xsl:call-template>
      </xsl:variable>
      <xsl:text>file '</xsl:text>
      <xsl:value-of select="str:decode-uri(substring-after($src, 'file://'))"/>
      <xsl:text>'&#10;inpoint </xsl:text>
      <xsl:value-of select="$in"/>
      <xsl:text>&#10;outpoint </xsl:text>
      <xsl:value-of select="$in + $length"/>
      <xsl:text>&#10;</xsl:text>
    </xsl:for-each>
  </xsl:template>
</xsl:stylesheet>
