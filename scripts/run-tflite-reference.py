#!/usr/bin/python3
"""Runs a TensorFlow Lite network the slow, plain way (NumPy, one operator after
another as the file's schema defines it) so that the converted ONNX graphs can be
checked against the network's own answers.

    run-tflite-reference.py NETWORK.tflite INPUT.f32 OUTPUT.f32

INPUT.f32 holds the picture as the converted graph takes it: float32, channels
first (3 x H x W). OUTPUT.f32 receives every result of the network in the file's
order, each flattened in its own layout, as float32.
"""

import importlib.util
import os
import sys

import numpy as np

here = os.path.dirname(os.path.abspath(__file__))
spec = importlib.util.spec_from_file_location("converter", os.path.join(here, "convert-segmentation-model.py"))
conv = importlib.util.module_from_spec(spec)
spec.loader.exec_module(conv)


def same_padding(x, kh, kw, sh, sw):
    h, w = x.shape[1:3]
    th = max((-(-h // sh) - 1) * sh + kh - h, 0)
    tw = max((-(-w // sw) - 1) * sw + kw - w, 0)
    return np.pad(x, ((0, 0), (th // 2, th - th // 2), (tw // 2, tw - tw // 2), (0, 0)))


def activation(x, fused):
    if fused == 1:
        return np.maximum(x, 0)
    if fused == 3:
        return np.clip(x, 0, 6)
    if fused != 0:
        sys.exit("run-tflite-reference: fused activation %d is not understood" % fused)
    return x


def bilinear_indices(n, size, align, half):
    if align and n > 1:
        s = np.arange(n) * (size - 1) / (n - 1)
    elif half:
        s = np.clip((np.arange(n) + 0.5) * size / n - 0.5, 0, None)
    else:
        s = np.arange(n) * size / n
    lo = np.minimum(np.floor(s).astype(int), size - 1)
    hi = np.minimum(lo + 1, size - 1)
    return lo, hi, (s - lo).astype(np.float32)


def run(net, picture):
    values = {net.inputs[0]: picture.transpose(1, 2, 0)[None].astype(np.float32)}

    def get(i):
        return values[i] if i in values else net.const_of(i).astype(np.float32)

    for op in net.ops:
        code, custom = net.codes[op.scalar(0, "I")]
        ins, outs, o = op.scalars(1, "i"), op.scalars(2, "i"), op.table(4)
        if code == conv.DEQUANTIZE:
            values[outs[0]] = net.const_of(ins[0]).astype(np.float32)
        elif code in (conv.CONV_2D, conv.DEPTHWISE_CONV_2D):
            x, w = get(ins[0]), get(ins[1])
            sw, sh = o.scalar(1, "i", 1), o.scalar(2, "i", 1)
            if o.scalar(4 if code == conv.CONV_2D else 5, "i", 1) != 1:
                sys.exit("run-tflite-reference: dilated convolutions are not understood")
            kh, kw = w.shape[1:3]
            if o.scalar(0, "b") == conv.SAME:
                x = same_padding(x, kh, kw, sh, sw)
            h, wd = (x.shape[1] - kh) // sh + 1, (x.shape[2] - kw) // sw + 1
            y = np.zeros((1, h, wd, w.shape[0] if code == conv.CONV_2D else w.shape[3]), np.float32)
            for i in range(kh):
                for j in range(kw):
                    window = x[:, i:i + sh * h:sh, j:j + sw * wd:sw, :]
                    y += np.einsum("nhwc,oc->nhwo", window, w[:, i, j, :]) if code == conv.CONV_2D else window * w[0, i, j, :]
            if len(ins) > 2 and ins[2] >= 0:
                y += get(ins[2])
            values[outs[0]] = activation(y, o.scalar(3 if code == conv.CONV_2D else 4, "b"))
        elif code in (conv.ADD, conv.MUL):
            a, b = get(ins[0]), get(ins[1])
            values[outs[0]] = activation(a + b if code == conv.ADD else a * b, o.scalar(0, "b") if o else 0)
        elif code == conv.PRELU:
            x, a = get(ins[0]), get(ins[1])
            values[outs[0]] = np.where(x >= 0, x, x * a)
        elif code == conv.RELU:
            values[outs[0]] = np.maximum(get(ins[0]), 0)
        elif code == conv.RELU6:
            values[outs[0]] = np.clip(get(ins[0]), 0, 6)
        elif code == conv.LOGISTIC:
            values[outs[0]] = 1 / (1 + np.exp(-get(ins[0])))
        elif code == conv.HARD_SWISH:
            x = get(ins[0])
            values[outs[0]] = x * np.clip(x / 6 + 0.5, 0, 1)
        elif code in (conv.MAX_POOL_2D, conv.AVERAGE_POOL_2D):
            x = get(ins[0])
            sw, sh, fw, fh = (o.scalar(k, "i", 1) for k in (1, 2, 3, 4))
            if (sw, sh) != (fw, fh) or x.shape[1] % sh or x.shape[2] % sw:
                sys.exit("run-tflite-reference: only pooling of whole tiles is understood")
            tiles = x.reshape(1, x.shape[1] // sh, sh, x.shape[2] // sw, sw, -1)
            y = tiles.max(axis=(2, 4)) if code == conv.MAX_POOL_2D else tiles.mean(axis=(2, 4))
            values[outs[0]] = activation(y, o.scalar(5, "b"))
        elif code == conv.PAD:
            values[outs[0]] = np.pad(get(ins[0]), net.const_of(ins[1]).astype(int))
        elif code == conv.RESIZE_BILINEAR:
            x = get(ins[0])
            nh, nw = net.const_of(ins[1]).astype(int).tolist()
            align, half = (o.scalar(2, "b"), o.scalar(3, "b")) if o else (0, 0)
            ylo, yhi, fy = bilinear_indices(nh, x.shape[1], align, half)
            xlo, xhi, fx = bilinear_indices(nw, x.shape[2], align, half)
            fx = fx[None, None, :, None]
            top = x[:, ylo][:, :, xlo] * (1 - fx) + x[:, ylo][:, :, xhi] * fx
            bottom = x[:, yhi][:, :, xlo] * (1 - fx) + x[:, yhi][:, :, xhi] * fx
            values[outs[0]] = top * (1 - fy)[None, :, None, None] + bottom * fy[None, :, None, None]
        elif code == conv.RESHAPE:
            values[outs[0]] = get(ins[0]).reshape(net.tensors[outs[0]]["shape"])
        elif code == conv.CONCATENATION:
            values[outs[0]] = activation(np.concatenate([get(i) for i in ins], axis=o.scalar(0, "i")), o.scalar(1, "b"))
        elif code == conv.MEAN:
            axes = tuple(net.const_of(ins[1]).astype(int).reshape(-1).tolist())
            values[outs[0]] = get(ins[0]).mean(axis=axes, keepdims=bool(o.scalar(0, "b") if o else 0))
        elif code == conv.FULLY_CONNECTED:
            y = get(ins[0]) @ get(ins[1]).T
            if len(ins) > 2 and ins[2] >= 0:
                y = y + get(ins[2])
            values[outs[0]] = activation(y, o.scalar(0, "b") if o else 0)
        else:
            sys.exit("run-tflite-reference: operator %s is not understood" % conv.NAMES.get(code, custom or str(code)))
    return [values[i] for i in net.outputs]


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    with open(sys.argv[1], "rb") as f:
        net = conv.Converter(f.read())
    shape = net.tensors[net.inputs[0]]["shape"]
    picture = np.fromfile(sys.argv[2], np.float32).reshape(shape[3], shape[1], shape[2])
    results = run(net, picture)
    np.concatenate([r.reshape(-1) for r in results]).astype(np.float32).tofile(sys.argv[3])


if __name__ == "__main__":
    main()
