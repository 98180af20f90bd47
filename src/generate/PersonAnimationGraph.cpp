// The Wan Animate person-swap graph ("remix-wan"): the source video's frames scaled
// to the output size, a face video and a body-and-hand pose video, the person
// segmented from the tracking points and painted out of the background, then the
// reference picture animated over it in one or more chained passes.
#include <cstdint>

#include "generate/GenerateCenter.h"
#include "generate/RemixGraph.h"

namespace brevanto::RemixGraph {

namespace {

// Stands in when the run gives no prompt; a given text replaces it entirely.
const char* const kWanPrompt = "The character talking to the camera";
// The default negative prompt, likewise replaced as a whole by a given one.
const char* const kWanNegative =
    "色调艳丽，过曝，静态，细节模糊不清，字幕，风格，作品，画作，画面，静止，整体发灰，最差质量，低质量，JPEG压缩残留，"
    "丑陋的，残缺的，多余的手指，画得不好的手部，画得不好的脸部，畸形的，毁容的，形态畸形的肢体，手指融合，静止不动的画"
    "面，杂乱的背景，三条腿，背景人很多，倒着走";

}  // namespace

// Fills a graph of numbered nodes, where link(n, i) means output i of node n; renumbering a node
// means changing every link to it. All inputs read before the graph is begun are checked there, so
// a missing video or image throws before any node exists.
ApiGraph wanGraph(const RunValues& v) {
  const auto video = text("video", v);
  if (!video) throw FlowError::missingInput("video");
  const auto image = text("image", v);
  if (!image) throw FlowError::missingInput("image");
  const std::string prompt = text("prompt", v).value_or(kWanPrompt);
  const std::string negative = text("negative", v).value_or(kWanNegative);
  // Comes before the tracking points, which are read with this size: they are used on frames that
  // node 212 scales to it.
  const auto [width, height] = outputSize(v, wanPresets());
  const std::int64_t length = integer("length", v, 77);
  const std::int64_t seed = integer("seed", v, 7);
  const std::int64_t steps = integer("steps", v, 6);
  const std::int64_t passes = integer("passes", v, 1);
  // Each pass is six more nodes and another sampling run on the pod.
  if (passes > kMostPasses) throw FlowError::badInput("passes", std::string(kPassesMessage));
  double fps = number("fps", v, 16);
  const std::vector<Point> tracked = points(v, width, height);
  const bool interpolate = flag("interpolate", v);

  ApiGraph g;
  addGraphNode(2, "CLIPLoader",
               {{"clip_name", text("text_encoder", v).value_or("umt5_xxl_fp8_e4m3fn_scaled.safetensors")},
                {"type", "wan"},
                {"device", "default"}},
               g);
  addGraphNode(3, "VAELoader", {{"vae_name", text("vae", v).value_or("wan_2.1_vae.safetensors")}}, g);
  addGraphNode(4, "CLIPVisionLoader", {{"clip_name", text("clip_vision", v).value_or("clip_vision_h.safetensors")}}, g);
  // The model passes through a chain, 20 to 18 to 99 to 60, each node changing what the one before
  // gives. Every sampler reads node 60, so all passes run on the same model, and a new model step
  // belongs between these links.
  addGraphNode(20, "UNETLoader",
               {{"unet_name", text("unet", v).value_or("Wan2_2-Animate-14B_fp8_e4m3fn_scaled_KJ.safetensors")},
                {"weight_dtype", "default"}},
               g);
  addGraphNode(18, "LoraLoaderModelOnly",
               {{"model", link(20, 0)},
                {"lora_name",
                 text("lightx2v_lora", v).value_or("lightx2v_I2V_14B_480p_cfg_step_distill_rank64_bf16.safetensors")},
                {"strength_model", number("lightx2v_strength", v, 1)}},
               g);
  addGraphNode(99, "LoraLoaderModelOnly",
               {{"model", link(18, 0)},
                {"lora_name", text("relight_lora", v).value_or("WanAnimate_relight_lora_fp16.safetensors")},
                {"strength_model", number("relight_strength", v, 1)}},
               g);
  addGraphNode(60, "ModelSamplingSD3", {{"model", link(99, 0)}, {"shift", number("shift", v, 8)}}, g);
  addGraphNode(21, "CLIPTextEncode", {{"clip", link(2, 0)}, {"text", prompt}}, g);
  addGraphNode(1, "CLIPTextEncode", {{"clip", link(2, 0)}, {"text", negative}}, g);
  addGraphNode(10, "LoadImage", {{"image", *image}}, g);
  Json reference = link(10, 0);
  // The returned link replaces the plain picture. This must happen before node 9 and the shared
  // inputs are built, since both take the reference as it stands at that point.
  if (builderSwitches(v)) reference = GenerateCenter::builtInGraph(g, reference, v);
  addGraphNode(9, "CLIPVisionEncode", {{"clip_vision", link(4, 0)}, {"image", reference}, {"crop", "none"}}, g);
  addGraphNode(145, "LoadVideo", {{"file", *video}}, g);
  addGraphNode(23, "GetVideoComponents", {{"video", link(145, 0)}}, g);
  // The pose, segmentation and mask-drawing nodes all read these scaled frames and not the
  // source's, so that their results line up pixel for pixel with the output.
  addGraphNode(
      212, "ImageScale",
      {{"image", link(23, 0)}, {"upscale_method", "lanczos"}, {"width", width}, {"height", height}, {"crop", "center"}},
      g);
  // Both detectors differ only in what they look for. The switches are the words "enable" and
  // "disable", not booleans.
  const auto pose = [&](const char* hand, const char* body, const char* face) {
    return Json{{"image", link(212, 0)},
                {"detect_hand", hand},
                {"detect_body", body},
                {"detect_face", face},
                {"resolution", 512},
                {"bbox_detector", "yolox_l.onnx"},
                {"pose_estimator", "dw-ll_ucoco_384_bs5.torchscript.pt"},
                {"scale_stick_for_xinsr_cn", "disable"}};
  };
  // Face alone here, hands and body in node 101: the animation nodes take them as two separate
  // inputs, face_video and pose_video.
  addGraphNode(100, "DWPreprocessor", pose("disable", "disable", "enable"), g);
  addGraphNode(101, "DWPreprocessor", pose("enable", "enable", "disable"), g);
  addGraphNode(108, "DownloadAndLoadSAM2Model",
               {{"model", "sam2_hiera_base_plus.safetensors"},
                {"segmentor", "video"},
                {"device", "cuda"},
                {"precision", "fp16"}},
               g);
  addGraphNode(107, "Sam2Segmentation",
               {{"sam2_model", link(108, 0)},
                {"image", link(212, 0)},
                {"keep_model_loaded", false},
                {"coordinates_positive", pointsText(tracked)},
                {"individual_objects", false}},
               g);
  // Widened by 10 unless told otherwise, so that the person's edges are covered too; node 276 then
  // squares the mask into blocks, 32 by default.
  addGraphNode(274, "GrowMask",
               {{"mask", link(107, 0)}, {"expand", integer("mask_grow", v, 10)}, {"tapered_corners", true}}, g);
  addGraphNode(276, "BlockifyMask",
               {{"masks", link(274, 0)}, {"block_size", integer("mask_block", v, 32)}, {"device", "cpu"}}, g);
  // Blacks out the masked person in the frames. The animation nodes get this background together
  // with the same mask from node 276, so the hole and the mask agree.
  addGraphNode(275, "DrawMaskOnImage",
               {{"image", link(212, 0)}, {"mask", link(276, 0)}, {"color", "0, 0, 0"}, {"device", "cpu"}}, g);
  // The inputs every animation node shares, the first pass's and each extension's.
  const Json shared{{"vae", link(3, 0)},
                    {"width", width},
                    {"height", height},
                    {"length", length},
                    {"batch_size", 1},
                    {"continue_motion_max_frames", 5},
                    {"clip_vision_output", link(9, 0)},
                    {"reference_image", reference},
                    {"face_video", link(100, 0)},
                    {"pose_video", link(101, 0)},
                    {"background_video", link(275, 0)},
                    {"character_mask", link(276, 0)}};
  // A copy, so that shared stays free of what belongs to one pass. The first pass has no earlier
  // frames, hence no continue_motion and an offset of 0.
  Json first = shared;
  first["positive"] = link(21, 0);
  first["negative"] = link(1, 0);
  first["video_frame_offset"] = 0;
  addGraphNode(62, "WanAnimateToVideo", first, g);
  // Takes the number of an animation node and reads its outputs 0, 1 and 2 as positive, negative
  // and latent. At cfg 1 the guidance formula reduces to the positive prediction alone, so the
  // negative prompt carries no weight until cfg is changed. The seed and steps are the same for
  // each pass.
  const auto sampler = [&](std::int64_t animation) {
    return Json{{"model", link(60, 0)},
                {"positive", link(animation, 0)},
                {"negative", link(animation, 1)},
                {"latent_image", link(animation, 2)},
                {"seed", seed},
                {"steps", steps},
                {"cfg", 1},
                {"sampler_name", "euler"},
                {"scheduler", "simple"},
                {"denoise", 1}};
  };
  addGraphNode(63, "KSampler", sampler(62), g);
  // Cuts off as many leading latents as node 62 reports at its output 3, before decoding, so that
  // they never become frames.
  addGraphNode(57, "TrimVideoLatent", {{"samples", link(63, 0)}, {"trim_amount", link(62, 3)}}, g);
  addGraphNode(58, "VAEDecode", {{"samples", link(57, 0)}, {"vae", link(3, 0)}}, g);
  // Starts at the frame node 62 names at its output 4. The length is just an upper bound, so
  // everything from there on is kept.
  addGraphNode(230, "ImageFromBatch", {{"image", link(58, 0)}, {"batch_index", link(62, 4)}, {"length", 4096}}, g);

  // These two carry the state from pass to pass: all the frames so far, and where in the source
  // video the next pass starts.
  Json images = link(230, 0);
  Json offset = link(62, 5);
  // The first pass is already built, so 3 passes loop twice and 1 pass not at all.
  for (std::int64_t k = 1; k < passes; ++k) {
    // Each pass gets its own ten numbers, clear of the fixed nodes: the second uses 1010 to 1015,
    // the third 1020 to 1025. A pass can't grow beyond ten nodes without a wider step.
    const std::int64_t b = 1000 + 10 * k;
    Json extension = shared;
    extension["positive"] = link(21, 0);
    extension["negative"] = link(1, 0);
    // Hands over all the frames so far; continue_motion_max_frames limits the node to the last 5,
    // which tie the new pass to the movement before it.
    extension["continue_motion"] = images;
    extension["video_frame_offset"] = offset;
    addGraphNode(b, "WanAnimateToVideo", extension, g);
    addGraphNode(b + 1, "KSampler", sampler(b), g);
    addGraphNode(b + 2, "TrimVideoLatent", {{"samples", link(b + 1, 0)}, {"trim_amount", link(b, 3)}}, g);
    addGraphNode(b + 3, "VAEDecode", {{"samples", link(b + 2, 0)}, {"vae", link(3, 0)}}, g);
    // Drops the frames at the start that repeat the end of the previous pass; joined untrimmed,
    // they would play twice.
    addGraphNode(b + 4, "ImageFromBatch", {{"image", link(b + 3, 0)}, {"batch_index", link(b, 4)}, {"length", 4096}},
                 g);
    // Appends to the frames so far, so order matters: image1 is the earlier part. The joined batch
    // is both the next pass's motion and, after the last pass, the result.
    addGraphNode(b + 5, "ImageBatch", {{"image1", images}, {"image2", link(b + 4, 0)}}, g);
    images = link(b + 5, 0);
    offset = link(b, 5);
  }
  // Done once, after all passes are joined, so the seams between them are interpolated too and no
  // pass continues from made-up frames.
  if (interpolate) {
    addGraphNode(400, "FrameInterpolationModelLoader",
                 {{"model_name", text("film", v).value_or("film_net_fp16.safetensors")}}, g);
    addGraphNode(401, "FrameInterpolate", {{"interp_model", link(400, 0)}, {"images", images}, {"multiplier", 2}}, g);
    images = link(401, 0);
    // Twice the frames need twice the rate to keep the length: 16 becomes 32, and the sound stays
    // in step.
    fps = fps + fps;
  }
  // The sound comes straight from the source video, output 1 of node 23.
  addGraphNode(15, "CreateVideo", {{"images", images}, {"fps", fps}, {"audio", link(23, 1)}}, g);
  addGraphNode(
      19, "SaveVideo",
      {{"video", link(15, 0)}, {"filename_prefix", std::string(kWanPrefix)}, {"format", "auto"}, {"codec", "auto"}}, g);
  return g;
}

}  // namespace brevanto::RemixGraph
