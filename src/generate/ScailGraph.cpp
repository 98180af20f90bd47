// The SCAIL person-swap graph ("remix-scail"), for full-body motion: SAM3 tracks the
// people the text "human" finds in the scaled source frames and in the reference
// picture, their coloured masks guide the SCAIL model, which animates the reference
// over the source in one pass sampled with a custom sampler.
#include <cstdint>

#include "generate/GenerateCenter.h"
#include "generate/RemixGraph.h"

namespace brevanto::RemixGraph {

// Builds the graph node by node. The numbers are node ids, and link(155, 0) stands for output 0 of
// node 155, so an id must be unique, and changing one means changing every link to it. Only the
// video and the image are required; other values fall back to defaults, such as 77 frames, 6 steps
// and 16 frames a second.
ApiGraph scailGraph(const RunValues& v) {
  const auto video = text("video", v);
  if (!video) throw FlowError::missingInput("video");
  const auto image = text("image", v);
  if (!image) throw FlowError::missingInput("image");
  const std::string prompt = text("prompt", v).value_or("The character");
  const auto [width, height] = outputSize(v, scailPresets());
  const std::int64_t length = integer("length", v, 77);
  const std::int64_t seed = integer("seed", v, 7);
  const std::int64_t steps = integer("steps", v, 6);
  double fps = number("fps", v, 16);

  ApiGraph g;
  addGraphNode(155, "LoadVideo", {{"file", *video}}, g);
  addGraphNode(215, "GetVideoComponents", {{"video", link(155, 0)}}, g);
  // The centre crop fills the output size exactly without stretching. Both the tracker and the
  // pose video read these scaled frames, so the masks match the pose video pixel for pixel.
  addGraphNode(
      156, "ImageScale",
      {{"image", link(215, 0)}, {"upscale_method", "area"}, {"width", width}, {"height", height}, {"crop", "center"}},
      g);
  addGraphNode(30, "LoadImage", {{"image", *image}}, g);
  // Held in a variable because the builder may replace the loaded picture with the output of its
  // own nodes. The tracker, the vision encoder and the SCAIL node all read it after this point, so
  // they see the same picture.
  Json reference = link(30, 0);
  if (builderSwitches(v)) reference = GenerateCenter::builtInGraph(g, reference, v);
  addGraphNode(193, "CheckpointLoaderSimple",
               {{"ckpt_name", text("sam", v).value_or("sam3.1_multiplex_fp16.safetensors")}}, g);
  // Output 1 of the checkpoint loader is its text encoder. This text only tells the tracker what
  // to look for; the person's prompt is encoded separately in node 3.
  addGraphNode(191, "CLIPTextEncode", {{"clip", link(193, 1)}, {"text", "human"}}, g);
  const double threshold = number("detection_threshold", v, 0.5);
  // Both tracks share the model, the text, the threshold and the limit of four objects, and differ
  // only in their images. A change here reaches the source and the reference alike.
  const auto tracking = [&](Json images) {
    return Json{{"model", link(193, 0)}, {"conditioning", link(191, 0)}, {"detection_threshold", threshold},
                {"max_objects", 4},      {"detect_interval", 1},         {"images", std::move(images)}};
  };
  addGraphNode(196, "SAM3_VideoTrack", tracking(link(156, 0)), g);
  addGraphNode(198, "SAM3_VideoTrack", tracking(reference), g);
  // Takes both tracks in one node: output 0 becomes the mask of the pose video and output 1 that
  // of the reference picture in node 114. Replacement mode is set here and there, and the two
  // should change together.
  addGraphNode(197, "SCAIL2ColoredMask",
               {{"driving_track_data", link(196, 0)},
                {"ref_track_data", link(198, 0)},
                {"object_indices", ""},
                {"sort_by", "left_to_right"},
                {"replacement_mode", true}},
               g);
  addGraphNode(154, "UNETLoader",
               {{"unet_name", text("unet", v).value_or("wan2.1_14B_SCAIL_2_fp8_scaled.safetensors")},
                {"weight_dtype", "default"}},
               g);
  // The two LoRAs are chained, 154 to 318 to 11, so node 11 gives the model with both applied.
  addGraphNode(318, "LoraLoaderModelOnly",
               {{"model", link(154, 0)},
                {"lora_name", text("dpo_lora", v).value_or("wan2.1_SCAIL_2_DPO_lora_bf16.safetensors")},
                {"strength_model", number("dpo_strength", v, 1)}},
               g);
  addGraphNode(11, "LoraLoaderModelOnly",
               {{"model", link(318, 0)},
                {"lora_name",
                 text("lightx2v_lora", v).value_or("lightx2v_I2V_14B_480p_cfg_step_distill_rank64_bf16.safetensors")},
                {"strength_model", number("lightx2v_strength", v, 0.8)}},
               g);
  // Only the sampler reads this shifted model.
  addGraphNode(95, "ModelSamplingSD3", {{"model", link(11, 0)}, {"shift", number("shift", v, 5)}}, g);
  addGraphNode(9, "CLIPLoader",
               {{"clip_name", text("text_encoder", v).value_or("umt5_xxl_fp8_e4m3fn_scaled.safetensors")},
                {"type", "wan"},
                {"device", "default"}},
               g);
  addGraphNode(3, "CLIPTextEncode", {{"clip", link(9, 0)}, {"text", prompt}}, g);
  addGraphNode(4, "CLIPTextEncode", {{"clip", link(9, 0)}, {"text", text("negative", v).value_or("")}}, g);
  addGraphNode(7, "VAELoader", {{"vae_name", text("vae", v).value_or("Wan2_1_VAE_bf16.safetensors")}}, g);
  addGraphNode(75, "CLIPVisionLoader", {{"clip_name", text("clip_vision", v).value_or("clip_vision_h.safetensors")}},
               g);
  addGraphNode(76, "CLIPVisionEncode", {{"clip_vision", link(75, 0)}, {"image", reference}, {"crop", "none"}}, g);
  // Width and height must be those of node 156, whose frames are the pose video. Outputs 0 and 1
  // are the positive and negative conditioning and output 2 the latent, all three read by the
  // sampler.
  addGraphNode(114, "WanSCAILToVideo",
               {{"positive", link(3, 0)},
                {"negative", link(4, 0)},
                {"vae", link(7, 0)},
                {"width", width},
                {"height", height},
                {"length", length},
                {"batch_size", 1},
                {"pose_strength", number("pose_strength", v, 1)},
                {"pose_start", 0},
                {"pose_end", 1},
                {"video_frame_offset", 0},
                {"previous_frame_count", 5},
                {"pose_video", link(156, 0)},
                {"pose_video_mask", link(197, 0)},
                {"replacement_mode", true},
                {"reference_image", reference},
                {"reference_image_mask", link(197, 1)},
                {"clip_vision_output", link(76, 0)}},
               g);
  addGraphNode(27, "KSamplerSelect", {{"sampler_name", "euler"}}, g);
  // The scheduler reads the model before its sampling shift, as the SCAIL graph is drawn.
  addGraphNode(18, "BasicScheduler",
               {{"model", link(11, 0)}, {"scheduler", "simple"}, {"steps", steps}, {"denoise", 1}}, g);
  // At a cfg of 1 the guidance formula, negative + 1 × (positive − negative), comes down to the
  // positive prediction, so the negative prompt has practically no effect unless this is raised.
  addGraphNode(19, "SamplerCustom",
               {{"model", link(95, 0)},
                {"add_noise", true},
                {"noise_seed", seed},
                {"cfg", 1},
                {"positive", link(114, 0)},
                {"negative", link(114, 1)},
                {"sampler", link(27, 0)},
                {"sigmas", link(18, 0)},
                {"latent_image", link(114, 2)}},
               g);
  // Output 1 of SamplerCustom is the denoised latent; output 0 would be the sampler's plain
  // output.
  addGraphNode(6, "VAEDecode", {{"samples", link(19, 1)}, {"vae", link(7, 0)}}, g);
  Json images = link(6, 0);
  // Twice the frames need twice the rate to keep the length: 77 frames at 16 a second last about
  // 4.8 seconds, and so do about 154 at 32. Without the doubling the picture would run at half
  // speed against the audio.
  if (flag("interpolate", v)) {
    addGraphNode(400, "FrameInterpolationModelLoader",
                 {{"model_name", text("film", v).value_or("film_net_fp16.safetensors")}}, g);
    addGraphNode(401, "FrameInterpolate", {{"interp_model", link(400, 0)}, {"images", images}, {"multiplier", 2}}, g);
    images = link(401, 0);
    fps = fps + fps;
  }
  // The sound is taken straight from the source video, output 1 of node 215, since the sampled
  // frames carry none.
  addGraphNode(201, "CreateVideo", {{"images", images}, {"fps", fps}, {"audio", link(215, 1)}}, g);
  addGraphNode(
      202, "SaveVideo",
      {{"video", link(201, 0)}, {"filename_prefix", std::string(kScailPrefix)}, {"format", "auto"}, {"codec", "auto"}},
      g);
  return g;
}

}  // namespace brevanto::RemixGraph
