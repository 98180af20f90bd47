#!/usr/bin/python3
"""Converts a network from its TensorFlow Lite file into an ONNX graph that
OpenCV's dnn module runs: the person-segmentation networks and the hand networks
(palm detector and hand landmarks).

    convert-segmentation-model.py INPUT.tflite OUTPUT.onnx

The graph takes a 1 x 3 x H x W picture named "input". Pictures are laid out
channels first; other tensors keep the file's layout. One result is named
"output"; several are "output", "output_1", "output_2", ... in the file's order.
Only the operators these networks hold are understood; any other stops the
conversion with a message naming it.
"""

import struct
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

# ---- a minimal FlatBuffers reader for the TensorFlow Lite schema ----------------


class Table:
    def __init__(self, buf, pos):
        self.buf = buf
        self.pos = pos
        vtable = pos - struct.unpack_from("<i", buf, pos)[0]
        self.vtable = vtable
        self.vsize = struct.unpack_from("<H", buf, vtable)[0]

    def _field(self, index):
        off = 4 + 2 * index
        if off >= self.vsize:
            return 0
        return struct.unpack_from("<H", self.buf, self.vtable + off)[0]

    def scalar(self, index, fmt, default=0):
        o = self._field(index)
        if not o:
            return default
        return struct.unpack_from("<" + fmt, self.buf, self.pos + o)[0]

    def _indirect(self, index):
        o = self._field(index)
        if not o:
            return None
        p = self.pos + o
        return p + struct.unpack_from("<I", self.buf, p)[0]

    def table(self, index):
        p = self._indirect(index)
        return None if p is None else Table(self.buf, p)

    def string(self, index):
        p = self._indirect(index)
        if p is None:
            return None
        n = struct.unpack_from("<I", self.buf, p)[0]
        return self.buf[p + 4:p + 4 + n].decode("utf-8")

    def vector(self, index):
        """(start, length) of a vector field."""
        p = self._indirect(index)
        if p is None:
            return None, 0
        return p + 4, struct.unpack_from("<I", self.buf, p)[0]

    def scalars(self, index, fmt):
        start, n = self.vector(index)
        if start is None:
            return []
        size = struct.calcsize("<" + fmt)
        return list(struct.unpack_from("<%d%s" % (n, fmt), self.buf, start)) if n else []

    def bytes(self, index):
        start, n = self.vector(index)
        return b"" if start is None else self.buf[start:start + n]

    def tables(self, index):
        start, n = self.vector(index)
        out = []
        for i in range(n):
            p = start + 4 * i
            out.append(Table(self.buf, p + struct.unpack_from("<I", self.buf, p)[0]))
        return out


# Operator codes and enums of the schema.
ADD, AVERAGE_POOL_2D, CONCATENATION, CONV_2D, DEPTHWISE_CONV_2D, DEQUANTIZE = 0, 1, 2, 3, 4, 6
FULLY_CONNECTED, LOGISTIC, MAX_POOL_2D, MUL, RELU, RELU6 = 9, 14, 17, 18, 19, 21
RESHAPE, RESIZE_BILINEAR, CUSTOM, PAD, MEAN, PRELU, HARD_SWISH = 22, 23, 32, 34, 40, 54, 117
NAMES = {0: "ADD", 1: "AVERAGE_POOL_2D", 2: "CONCATENATION", 3: "CONV_2D", 4: "DEPTHWISE_CONV_2D",
         6: "DEQUANTIZE", 9: "FULLY_CONNECTED", 14: "LOGISTIC", 17: "MAX_POOL_2D", 18: "MUL", 19: "RELU",
         21: "RELU6", 22: "RESHAPE", 23: "RESIZE_BILINEAR", 32: "CUSTOM", 34: "PAD", 40: "MEAN", 54: "PRELU",
         117: "HARD_SWISH"}
# Where an axis of a picture tensor (N, H, W, C in the file) lies once channels come first.
NCHW_AXIS = {0: 0, 1: 2, 2: 3, 3: 1}
DTYPES = {0: np.float32, 1: np.float16, 2: np.int32, 3: np.uint8, 4: np.int64}
SAME = 0


def fail(message):
    sys.exit("convert-segmentation-model: " + message)


class Converter:
    def __init__(self, data):
        model = Table(data, struct.unpack_from("<I", data, 0)[0])
        self.codes = []
        for oc in model.tables(1):
            code = max(oc.scalar(0, "b"), oc.scalar(3, "i"))
            self.codes.append((code, oc.string(1)))
        self.buffers = [b.bytes(0) for b in model.tables(4)]
        subgraphs = model.tables(2)
        if len(subgraphs) != 1:
            fail("expected one subgraph, found %d" % len(subgraphs))
        g = subgraphs[0]
        self.tensors = []
        for t in g.tables(0):
            self.tensors.append({
                "shape": t.scalars(0, "i"),
                "type": t.scalar(1, "b"),
                "buffer": t.scalar(2, "I"),
                "name": t.string(3) or "",
            })
        self.inputs = g.scalars(1, "i")
        self.outputs = g.scalars(2, "i")
        self.ops = g.tables(3)
        self.nodes = []
        self.initializers = []
        self.consts = {}  # tensor index -> numpy array (NHWC as stored)
        self.count = 0

    # -- helpers --
    def name(self, i):
        return "t%d" % i

    def fresh(self, hint):
        self.count += 1
        return "%s_%d" % (hint, self.count)

    def const_of(self, i):
        if i in self.consts:
            return self.consts[i]
        t = self.tensors[i]
        raw = self.buffers[t["buffer"]] if t["buffer"] < len(self.buffers) else b""
        if not raw:
            return None
        a = np.frombuffer(raw, dtype=DTYPES[t["type"]]).reshape(t["shape"] or [])
        self.consts[i] = a
        return a

    def add_init(self, array, hint):
        n = self.fresh(hint)
        self.initializers.append(numpy_helper.from_array(np.ascontiguousarray(array), n))
        return n

    def node(self, op, inputs, outputs, **attrs):
        self.nodes.append(helper.make_node(op, inputs, outputs, **attrs))

    def activation(self, out_name, fused):
        """Name the op should write to, with the fused activation appended after it."""
        if fused == 0:
            return out_name
        tmp = self.fresh("pre")
        if fused == 1:
            self.pending = ("Relu", tmp, out_name)
        elif fused == 3:
            self.pending = ("Relu6", tmp, out_name)
        else:
            fail("fused activation %d is not understood" % fused)
        return tmp

    def flush(self):
        if getattr(self, "pending", None):
            kind, src, dst = self.pending
            if kind == "Relu":
                self.node("Relu", [src], [dst])
            else:
                # 6 x a hard sigmoid of x / 6: OpenCV takes Clip only with bounds as attributes.
                gate = self.fresh("relu6")
                self.node("HardSigmoid", [src], [gate], alpha=1.0 / 6, beta=0.0)
                self.node("Mul", [gate, self.add_init(np.array(6, np.float32), "six")], [dst])
            self.pending = None

    def pads(self, in_hw, k_hw, stride, dilation, padding):
        if padding != SAME:
            return [0, 0, 0, 0]
        out = []
        before, after = [], []
        for n, k, s, d in zip(in_hw, k_hw, stride, dilation):
            o = -(-n // s)
            total = max((o - 1) * s + (k - 1) * d + 1 - n, 0)
            before.append(total // 2)
            after.append(total - total // 2)
        return before + after

    def operand(self, i):
        """An input of an elementwise op: a graph tensor or a constant laid out NCHW."""
        c = self.const_of(i)
        if c is None:
            return self.name(i)
        c = c.astype(np.float32)
        if c.ndim == 4:
            c = c.transpose(0, 3, 1, 2)
        elif c.ndim == 1:
            c = c.reshape(1, -1, 1, 1)
        elif c.ndim == 3:
            c = c.transpose(2, 0, 1)[None]
        return self.add_init(c, "k")

    # -- conversion --
    def convert(self):
        for op in self.ops:
            code, custom = self.codes[op.scalar(0, "I")]
            ins = op.scalars(1, "i")
            outs = op.scalars(2, "i")
            opts = op.table(4)
            out = self.name(outs[0])
            if code == DEQUANTIZE:
                src = self.const_of(ins[0])
                if src is None:
                    fail("DEQUANTIZE of a computed tensor is not understood")
                self.consts[outs[0]] = src.astype(np.float32)
            elif code == CONV_2D:
                x, w, b = ins[0], self.const_of(ins[1]), self.const_of(ins[2]) if len(ins) > 2 and ins[2] >= 0 else None
                sw, sh = opts.scalar(1, "i", 1), opts.scalar(2, "i", 1)
                dw, dh = opts.scalar(4, "i", 1), opts.scalar(5, "i", 1)
                w = w.astype(np.float32)
                in_shape = self.tensors[x]["shape"]
                pads = self.pads(in_shape[1:3], w.shape[1:3], (sh, sw), (dh, dw), opts.scalar(0, "b"))
                names = [self.name(x), self.add_init(w.transpose(0, 3, 1, 2), "w")]
                if b is not None:
                    names.append(self.add_init(b.astype(np.float32), "b"))
                dst = self.activation(out, opts.scalar(3, "b"))
                self.node("Conv", names, [dst], kernel_shape=list(w.shape[1:3]), strides=[sh, sw],
                          dilations=[dh, dw], pads=pads, group=1)
                self.flush()
            elif code == DEPTHWISE_CONV_2D:
                x, w, b = ins[0], self.const_of(ins[1]), self.const_of(ins[2]) if len(ins) > 2 and ins[2] >= 0 else None
                sw, sh = opts.scalar(1, "i", 1), opts.scalar(2, "i", 1)
                dw, dh = opts.scalar(5, "i", 1), opts.scalar(6, "i", 1)
                w = w.astype(np.float32)
                channels = self.tensors[x]["shape"][3]
                in_shape = self.tensors[x]["shape"]
                pads = self.pads(in_shape[1:3], w.shape[1:3], (sh, sw), (dh, dw), opts.scalar(0, "b"))
                names = [self.name(x), self.add_init(w.transpose(3, 0, 1, 2), "w")]
                if b is not None:
                    names.append(self.add_init(b.astype(np.float32), "b"))
                dst = self.activation(out, opts.scalar(4, "b"))
                self.node("Conv", names, [dst], kernel_shape=list(w.shape[1:3]), strides=[sh, sw],
                          dilations=[dh, dw], pads=pads, group=channels)
                self.flush()
            elif code in (AVERAGE_POOL_2D, MAX_POOL_2D):
                sw, sh = opts.scalar(1, "i", 1), opts.scalar(2, "i", 1)
                fw, fh = opts.scalar(3, "i", 1), opts.scalar(4, "i", 1)
                in_shape = self.tensors[ins[0]]["shape"]
                pads = self.pads(in_shape[1:3], (fh, fw), (sh, sw), (1, 1), opts.scalar(0, "b"))
                dst = self.activation(out, opts.scalar(5, "b"))
                if code == AVERAGE_POOL_2D:
                    self.node("AveragePool", [self.name(ins[0])], [dst], kernel_shape=[fh, fw], strides=[sh, sw],
                              pads=pads, count_include_pad=0)
                else:
                    self.node("MaxPool", [self.name(ins[0])], [dst], kernel_shape=[fh, fw], strides=[sh, sw],
                              pads=pads)
                self.flush()
            elif code == PRELU:
                alpha = self.const_of(ins[1])
                if alpha is None:
                    fail("PRELU with a computed slope is not understood")
                slope = alpha.astype(np.float32).reshape(-1, 1, 1)
                self.node("PRelu", [self.name(ins[0]), self.add_init(slope, "slope")], [out])
            elif code == PAD:
                paddings = self.const_of(ins[1]).astype(np.int64).reshape(-1, 2)
                rank = len(self.tensors[ins[0]]["shape"])
                if rank == 4:
                    paddings = paddings[[0, 3, 1, 2]]
                pads = self.add_init(np.concatenate([paddings[:, 0], paddings[:, 1]]).astype(np.int64), "pads")
                self.node("Pad", [self.name(ins[0]), pads], [out], mode="constant")
            elif code == RESHAPE:
                src = self.name(ins[0])
                if len(self.tensors[ins[0]]["shape"]) == 4:
                    # The file's element order is channels last.
                    src = self.fresh("nhwc")
                    self.node("Transpose", [self.name(ins[0])], [src], perm=[0, 2, 3, 1])
                shape = self.tensors[outs[0]]["shape"]
                if len(shape) == 4:
                    fail("RESHAPE to a picture tensor is not understood")
                self.node("Reshape", [src, self.add_init(np.array(shape, np.int64), "shape")], [out])
            elif code == CONCATENATION:
                axis = opts.scalar(0, "i")
                rank = len(self.tensors[outs[0]]["shape"])
                if axis < 0:
                    axis += rank
                if rank == 4:
                    axis = NCHW_AXIS[axis]
                dst = self.activation(out, opts.scalar(1, "b"))
                self.node("Concat", [self.name(i) for i in ins], [dst], axis=axis)
                self.flush()
            elif code == FULLY_CONNECTED:
                if len(self.tensors[ins[0]]["shape"]) != 2:
                    fail("FULLY_CONNECTED of a tensor that is not a row is not understood")
                w = self.const_of(ins[1]).astype(np.float32)
                names = [self.name(ins[0]), self.add_init(w, "w")]
                if len(ins) > 2 and ins[2] >= 0:
                    names.append(self.add_init(self.const_of(ins[2]).astype(np.float32), "b"))
                dst = self.activation(out, opts.scalar(0, "b") if opts else 0)
                self.node("Gemm", names, [dst], transB=1)
                self.flush()
            elif code in (ADD, MUL):
                fused = opts.scalar(0, "b") if opts else 0
                dst = self.activation(out, fused)
                self.node("Add" if code == ADD else "Mul", [self.operand(ins[0]), self.operand(ins[1])], [dst])
                self.flush()
            elif code == RELU:
                self.node("Relu", [self.name(ins[0])], [out])
            elif code == RELU6:
                self.activation(out, 3)
                self.pending = ("Relu6", self.name(ins[0]), out)
                self.flush()
            elif code == LOGISTIC:
                self.node("Sigmoid", [self.name(ins[0])], [out])
            elif code == HARD_SWISH:
                gate = self.fresh("gate")
                self.node("HardSigmoid", [self.name(ins[0])], [gate], alpha=1.0 / 6, beta=0.5)
                self.node("Mul", [self.name(ins[0]), gate], [out])
            elif code == MEAN:
                axes = self.const_of(ins[1]).astype(np.int64).reshape(-1).tolist()
                keep = opts.scalar(0, "b") if opts else 0
                if keep:
                    self.node("ReduceMean", [self.name(ins[0])], [out], axes=[NCHW_AXIS[a] for a in axes],
                              keepdims=1)
                elif sorted(axes) == [1, 2] and len(self.tensors[ins[0]]["shape"]) == 4:
                    # A mean over the picture leaves one value a channel: a row.
                    pooled = self.fresh("mean")
                    self.node("ReduceMean", [self.name(ins[0])], [pooled], axes=[2, 3], keepdims=1)
                    self.node("Flatten", [pooled], [out], axis=1)
                else:
                    fail("MEAN without keep_dims is understood only over a picture's rows and columns")
            elif code == RESIZE_BILINEAR:
                size = self.const_of(ins[1]).astype(np.int64).reshape(-1).tolist()
                in_shape = self.tensors[ins[0]]["shape"]
                align = opts.scalar(2, "b") if opts else 0
                half = opts.scalar(3, "b") if opts else 0
                mode = "align_corners" if align else ("half_pixel" if half else "asymmetric")
                roi = self.add_init(np.array([], np.float32), "roi")
                scales = self.add_init(
                    np.array([1, 1, size[0] / in_shape[1], size[1] / in_shape[2]], np.float32), "scales")
                self.node("Resize", [self.name(ins[0]), roi, scales], [out], mode="linear",
                          coordinate_transformation_mode=mode)
            elif code == CUSTOM and custom == "Convolution2DTransposeBias":
                x, w, b = ins[0], self.const_of(ins[1]).astype(np.float32), self.const_of(ins[2]).astype(np.float32)
                padding, sw, sh = struct.unpack_from("<iii", op.bytes(5), 0)
                kh, kw = w.shape[1:3]
                in_shape = self.tensors[x]["shape"]
                out_shape = self.tensors[outs[0]]["shape"]
                # Padding so that the output has the size the file states.
                total_h = (in_shape[1] - 1) * sh + kh - out_shape[1]
                total_w = (in_shape[2] - 1) * sw + kw - out_shape[2]
                pads = [total_h // 2, total_w // 2, total_h - total_h // 2, total_w - total_w // 2]
                self.node("ConvTranspose", [self.name(x), self.add_init(w.transpose(3, 0, 1, 2), "w"),
                                            self.add_init(b, "b")], [out], kernel_shape=[kh, kw],
                          strides=[sh, sw], pads=pads)
            else:
                fail("operator %s is not understood" % NAMES.get(code, custom or str(code)))

        graph_inputs = []
        for i in self.inputs:
            s = self.tensors[i]["shape"]
            graph_inputs.append(helper.make_tensor_value_info("input", TensorProto.FLOAT, [1, s[3], s[1], s[2]]))
            self.nodes.insert(0, helper.make_node("Identity", ["input"], [self.name(i)]))
        graph_outputs = []
        for n, i in enumerate(self.outputs):
            s = self.tensors[i]["shape"]
            if len(s) == 4:
                s = [s[0], s[3], s[1], s[2]]
            label = "output" if n == 0 else "output_%d" % n
            self.node("Identity", [self.name(i)], [label])
            graph_outputs.append(helper.make_tensor_value_info(label, TensorProto.FLOAT, s))
        graph = helper.make_graph(self.nodes, "network", graph_inputs, graph_outputs,
                                  self.initializers)
        model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 11)],
                                  producer_name="brevanto")
        model.ir_version = 6
        onnx.checker.check_model(model)
        return model


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    with open(sys.argv[1], "rb") as f:
        data = f.read()
    model = Converter(data).convert()
    tmp = sys.argv[2] + ".part"
    onnx.save(model, tmp)
    import os
    os.replace(tmp, sys.argv[2])


if __name__ == "__main__":
    main()
